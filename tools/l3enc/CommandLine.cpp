// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include "Failure.h"

#include <array>
#include <charconv>

namespace {

// Values are in kilobits, and IsLayer3BitRate multiplies them by 1000. Keep the array's size equal
// to the number of entries: with too few, the rest would be filled with zeros and a bit rate of 0
// would be accepted.
constexpr std::array<int, 14> kBitRatesKbps = {32,  40,  48,  56,  64,  80,  96,
                                               112, 128, 160, 192, 224, 256, 320};

// Builds the Failure but leaves the throw to the caller, so each place that ends the parsing shows
// it.
Failure UsageFailure(const std::string& what)
{
    return Failure(ExitCode::Usage, what + " (see 'l3enc --help')");
}

// ParseCommandLine asks this only about the first two arguments, to tell a misplaced switch from a
// path. A switch added to the loop there must be added here too, or it would be taken for INPUT or
// OUTPUT.
bool IsSwitch(const std::string& arg)
{
    return arg == "-br" || arg == "-mod" || arg == "-wav" || arg == "-crc" || arg == "-tfs" ||
           arg == "-threads";
}

bool IsHelp(const std::string& arg)
{
    return arg == "-h" || arg == "--help";
}

} // namespace

bool IsLayer3BitRate(int bitsPerSecond)
{
    for (int kbps : kBitRatesKbps) {
        // 128000 matches the entry 128; a plain 128 or 128001 matches nothing.
        if (kbps * 1000 == bitsPerSecond)
            return true;
    }
    return false;
}

// The default rate and the list of rates are typed out by hand, so they must follow
// Options::bitRate and kBitRatesKbps. An undefined L3ENC_PARALLEL counts as 0 and selects the
// serial text.
std::string UsageText()
{
    return "usage: l3enc INPUT OUTPUT [-br BPS] [-mod 2] [-wav] [-crc] [-tfs] [-threads N]\n"
           "Encodes INPUT to MPEG-1 Layer III at a constant bit rate and writes OUTPUT.\n"
           "\n"
           "  -br BPS   bit rate in bits per second (default 128000): 32000 40000 48000\n"
           "            56000 64000 80000 96000 112000 128000 160000 192000 224000\n"
           "            256000 320000\n"
           "  -mod 2    mono (stereo input is mixed down); joint stereo otherwise\n"
           "  -wav      INPUT must be a RIFF/WAVE file\n"
           "  -crc      protect every frame with a CRC\n"
           "  -tfs      raw input is big-endian (swap the two bytes of every sample)\n"
           "  -threads N  encode on N cores (default: every core l3enc may use); never\n"
           "            more than the cores it may use (affinity, cgroup CPU quota) nor\n"
           "            than the file's segments of 3 s; 1 is the serial encoder, whose\n"
           "            output is the lame command's. Every count writes the same bytes.\n"
           "  -h, --help   show this text\n"
           "  --version    show the version\n"
           "\n"
           "INPUT is decoded by its header (WAV in every variant, AIFF, FLAC, ...). A file\n"
           "without a recognisable header is raw signed 16-bit little-endian PCM at 44100 Hz,\n"
           "stereo, or mono with -mod 2. OUTPUT appears only complete, keeping its mode,\n"
           "group and links; a missing folder is made. A device or FIFO is written in\n"
           "place.\n"
#if L3ENC_PARALLEL
           "A WAV, AIFF or FLAC input of 20 s or more at 32, 44.1 or 48 kHz is encoded in\n"
           "segments on several cores, joined into one stream of the serial encode's\n"
           "length; other input (resampled, raw, shorter) is encoded serially.\n"
#else
           "This l3enc is built without its parallel encoder: it encodes every input\n"
           "serially, on one core, whatever -threads says.\n"
#endif
           "Exit codes: 0 done, 1 input problem, 2 usage, 3 output problem.\n";
}

CommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    CommandLine result;
    // Help and version are tested before the paths are counted, or a lone --help would be reported
    // as a missing OUTPUT.
    if (!args.empty() && IsHelp(args[0])) {
        result.action = CommandLine::Action::Help;
        return result;
    }
    if (!args.empty() && args[0] == "--version") {
        result.action = CommandLine::Action::Version;
        return result;
    }
    if (args.empty())
        throw UsageFailure("missing INPUT and OUTPUT paths");
    // Comes before the size check so that a lone "-br" is reported as out of order and not as a
    // missing OUTPUT.
    if (IsSwitch(args[0]))
        throw UsageFailure("switch " + args[0] +
                           " comes before INPUT: INPUT and OUTPUT come first, then the switches");
    if (args.size() < 2)
        throw UsageFailure("missing OUTPUT path");
    if (IsSwitch(args[1]))
        throw UsageFailure("missing OUTPUT path: switch " + args[1] +
                           " comes where OUTPUT belongs; INPUT and OUTPUT come first");

    Options& o = result.options;
    o.input = args[0];
    o.output = args[1];
    if (o.input.empty() || o.output.empty())
        throw UsageFailure("empty path");

    // Switches may repeat: each one overwrites its field, so the last -br or -threads wins.
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Does not return, so the remaining arguments are still checked: a bad switch after -h
        // throws all the same.
        if (IsHelp(arg)) {
            result.action = CommandLine::Action::Help;
        } else if (arg == "-br" || arg == "-mod" || arg == "-threads") {
            if (i + 1 >= args.size())
                throw UsageFailure("switch " + arg + " needs a value");
            // Advancing i here keeps the value from being read as a switch in the next round. In
            // "-br -crc" the word "-crc" is the value, and it fails as a number.
            const std::string& value = args[++i];
            int number = 0;
            const char* end = value.data() + value.size();
            auto [ptr, ec] = std::from_chars(value.data(), end, number);
            // from_chars stops at the first character that is not part of the number, so "128k"
            // parses as 128 but leaves ptr short of end. A number too large for int sets ec
            // instead.
            const bool isNumber = !value.empty() && ec == std::errc() && ptr == end;
            if (arg == "-threads") {
                if (!isNumber || number < 1)
                    throw UsageFailure("thread count '" + value + "' is not a number of 1 or more");
                // No upper limit is applied here. The 0 that stands for every core is only the
                // default and cannot be typed.
                o.threads = number;
            } else if (arg == "-br") {
                if (!isNumber || !IsLayer3BitRate(number))
                    throw UsageFailure("bit rate '" + value +
                                       "' is not an MPEG-1 Layer III rate in bits per second "
                                       "(32000 ... 320000)");
                o.bitRate = number;
            } else {
                if (!isNumber || number != 2)
                    throw UsageFailure("mode '" + value + "' is not supported (only -mod 2, mono)");
                o.mono = true;
            }
        } else if (arg == "-wav") {
            o.requireWav = true;
        } else if (arg == "-crc") {
            o.crc = true;
        } else if (arg == "-tfs") {
            o.swapBytes = true;
        } else if (!arg.empty() && arg[0] == '-') {
            throw UsageFailure("unknown switch '" + arg + "'");
        } else {
            // An empty argument also ends up here, as it has no leading dash.
            throw UsageFailure("unexpected argument '" + arg + "' after INPUT and OUTPUT");
        }
    }
    return result;
}
