// SPDX-License-Identifier: GPL-3.0-or-later
#include "InputReader.h"

#include "Failure.h"
#include "HeaderSniffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

namespace {

// Handles on the input are opened one at a time.
std::mutex g_openMutex;

// libsndfile hands MPEG-looking files to libmpg123, which prints its own complaints on stderr
// while probing; l3enc's stderr carries one line per failure and nothing else.
class QuietStderr
{
public:
    // Redirects descriptor 2 itself, so it silences the whole process, other threads included, for
    // as long as the object lives. Keep its scope down to the open call.
    QuietStderr()
    {
        // Anything still buffered has to reach the real stderr before the descriptor is switched.
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Redirects only when the old stderr was saved; otherwise there would be no way to bring
        // it back.
        if (m_saved >= 0 && null >= 0)
            dup2(null, STDERR_FILENO);
        // Descriptor 2 now has its own reference to /dev/null, so the extra one can go.
        if (null >= 0)
            close(null);
    }
    ~QuietStderr()
    {
        if (m_saved >= 0) {
            dup2(m_saved, STDERR_FILENO);
            close(m_saved);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int m_saved = -1;
};

// Looks at the last path component alone and ignores case, so "Music.wav/take1" does not count
// while "TAKE1.WAV" does.
bool HasWavName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The lambda takes unsigned char because tolower is undefined for the negative values a plain
    // char can hold.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    auto endsWith = [&](const std::string& suffix) {
        // Strictly longer than the suffix: a file called just ".wav" has no name before the
        // extension and does not count.
        return name.size() > suffix.size() &&
               name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return endsWith(".wav") || endsWith(".wave");
}

std::string MajorFormatName(int format)
{
    SF_FORMAT_INFO info = {};
    // The mask drops the sample encoding and byte order, so 16-bit and float files of one
    // container get the same name. sf_command reads this field and fills in the name.
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || !info.name)
        return "audio";
    return info.name;
}

// libsndfile's I/O on a descriptor shared by every handle: positioned reads only, so each
// handle keeps a position of its own.
using Source = InputReader::Source;

// With pieces the length is their sum, so it stays the file length the pieces were made from;
// otherwise the file is asked on every call. A failed fstat gives -1, which SourceSeek turns into
// a failed seek.
sf_count_t SourceLength(void* data)
{
    const auto* source = static_cast<Source*>(data);
    if (source->pieces) {
        sf_count_t length = 0;
        for (const FilePiece& piece : *source->pieces)
            length += sf_count_t(piece.length);
        return length;
    }
    struct stat st = {};
    return fstat(source->fd, &st) == 0 ? sf_count_t(st.st_size) : -1;
}

// Where in the file the source's byte at `position` lies, and how many follow it there.
std::pair<off_t, sf_count_t> FileStretch(const Source& source, sf_count_t position)
{
    // Without pieces, source and file positions are the same. The unlimited count leaves it to
    // pread to find the end of the file.
    if (!source.pieces)
        return {off_t(position), std::numeric_limits<sf_count_t>::max()};
    sf_count_t start = 0;
    // With pieces {0,12}, {100,24}, {12,88}, position 20 lies 8 bytes into the second: the result
    // is file offset 108 with 16 bytes to follow. An empty piece never matches and is passed over.
    for (const FilePiece& piece : *source.pieces) {
        const auto length = sf_count_t(piece.length);
        if (position < start + length)
            return {off_t(piece.offset + std::uint64_t(position - start)),
                    start + length - position};
        start += length;
    }
    // Past the last piece nothing follows, which SourceRead takes as the end of the data.
    return {0, 0};
}

// Moves only the source's own position and never the descriptor's, which other handles share. A
// target beyond the end is accepted; reads there return 0.
sf_count_t SourceSeek(sf_count_t offset, int whence, void* data)
{
    auto* source = static_cast<Source*>(data);
    sf_count_t base = 0;
    if (whence == SEEK_CUR)
        base = source->position;
    else if (whence == SEEK_END)
        base = SourceLength(data);
    // Covers both a length that could not be had and a target before the start; the position stays
    // as it was.
    if (base < 0 || base + offset < 0)
        return -1;
    source->position = base + offset;
    return source->position;
}

sf_count_t SourceRead(void* buffer, sf_count_t count, void* data)
{
    auto* source = static_cast<Source*>(data);
    auto* out = static_cast<char*>(buffer);
    sf_count_t done = 0;
    // One request may span several pieces or come back short from pread, so the stretch is looked
    // up again after each part until the count is met.
    while (done < count) {
        const auto [offset, available] = FileStretch(*source, source->position);
        if (available <= 0)
            break;
        const ssize_t n =
            pread(source->fd, out + done, size_t(std::min(count - done, available)), offset);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file and a read error both end the loop; the caller sees only a short count.
        if (n <= 0)
            break;
        done += n;
        source->position += n;
    }
    return done;
}

// Handles are opened with SFM_READ, so this just fills the write slot of the table.
sf_count_t SourceWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t SourceTell(void* data)
{
    return static_cast<Source*>(data)->position;
}

// One table serves every handle, as the state of each is in the Source passed as `data`.
SF_VIRTUAL_IO g_sourceIo = {SourceLength, SourceSeek, SourceRead, SourceWrite, SourceTell};

// Too many descriptors in the process or the system, or no memory: the constructor reports these
// as a ResourceFailure, not as a fault of the input.
bool IsResourceError(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

} // namespace

SNDFILE* InputReader::openVirtual(SF_INFO* info)
{
    // An earlier failed attempt may have left the position anywhere, and openRecognised and
    // openRaw can make up to three in a row. libsndfile keeps the pointer to m_source, so this
    // object must stay where it is while m_file is open.
    m_source.position = 0;
    return sf_open_virtual(&g_sourceIo, SFM_READ, info, &m_source);
}

InputReader::InputReader(const Options& options) : m_options(options)
{
    const std::string& path = options.input;
    struct stat st = {};
    // The type is checked before opening because open() on a FIFO would block until a writer
    // appears.
    if (stat(path.c_str(), &st) != 0)
        throw InputFailure(path, errno == ENOENT ? "no such file" : std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        throw InputFailure(path, "is a directory, not an audio file");
    if (!S_ISREG(st.st_mode))
        throw InputFailure(path, "is not a regular file");
    m_fd.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd.fd < 0 && IsResourceError(errno))
        throw ResourceFailure(path, std::string("cannot open: ") + std::strerror(errno));
    if (m_fd.fd < 0)
        throw InputFailure(path, std::string("cannot open: ") + std::strerror(errno));
    m_source.fd = m_fd.fd;
    // Asks the open descriptor again, so that the size used from here on is that of the file
    // actually opened, even if the path was replaced since stat().
    if (fstat(m_fd.fd, &m_stat) != 0)
        throw InputFailure(path, std::string("cannot read: ") + std::strerror(errno));
    if (m_stat.st_size == 0)
        throw InputFailure(path, "is empty");

    std::vector<std::uint8_t> head(std::min<off_t>(m_stat.st_size, 4096));
    const ssize_t got = pread(m_fd.fd, head.data(), head.size(), 0);
    if (got < 0)
        throw InputFailure(path, std::string("cannot read: ") + std::strerror(errno));
    // A short read must not leave trailing zeros for SniffHeader to take as file content.
    head.resize(size_t(got));

    const HeaderClaim claim = SniffHeader(head);
    if (options.requireWav && !claim.riffWave) {
        throw InputFailure(path,
                           claim.formatName.empty()
                               ? "has no RIFF/WAVE header (required by -wav)"
                               : "is " + claim.formatName + ", not RIFF/WAVE (required by -wav)");
    }
    if (claim.riffWave && HasWrappingListEntry(m_fd.fd, std::uint64_t(m_stat.st_size)))
        throw InputFailure(path, "malformed WAV header (an entry of its LIST chunk declares an "
                                 "impossible size)");
    // Returns without a file only when nothing claims a format; every other failure throws. That
    // is what lets an empty m_file mean raw PCM below.
    openRecognised(claim, HasWavName(path));
    if (!m_file)
        openRaw();

    if (options.swapBytes && !m_raw) {
        std::fprintf(stderr,
                     "l3enc: note: %s: -tfs ignored, it applies to raw input only (this %s file's "
                     "header gives its byte order)\n",
                     path.c_str(), m_formatName.c_str());
    }
}

// Only the first reader owns the descriptor. One made by another() borrows its number through
// m_source.fd, so the first has to outlive it.
InputReader::Descriptor::~Descriptor()
{
    if (fd >= 0)
        close(fd);
}

InputReader::InputReader(const InputReader& first, Another)
    : m_options(first.m_options), m_quiet(true), m_stat(first.m_stat), m_raw(first.m_raw),
      m_formatName(first.m_formatName), m_tags(first.m_tags), m_mended(first.m_mended)
{
    m_source.fd = first.m_source.fd;
    // The same piece order is needed again, or a file with its 'fmt ' chunk last could not be
    // reopened.
    m_source.pieces = first.m_source.pieces;
    // The first handle's settings: raw input is told its format, anything else is read by its
    // header again.
    SF_INFO info = first.m_raw ? first.m_info : SF_INFO{};
    {
        // libsndfile keeps the last open's error in globals.
        std::lock_guard<std::mutex> lock(g_openMutex);
        // The error text below is fetched under the same lock, before another thread's open can
        // replace it.
        m_file.reset(openVirtual(&info));
        if (!m_file)
            throw ResourceFailure(m_options.input,
                                  std::string("cannot read it again: ") + sf_strerror(nullptr));
    }
    // The descriptor still reads a file that others may write to. A different length, channel
    // count or rate in the second header shows that the two handles would not deliver the same
    // audio.
    if (info.frames != first.m_info.frames || info.channels != first.m_info.channels ||
        info.samplerate != first.m_info.samplerate)
        throw InputFailure(m_options.input, "changed while it was being encoded");
    m_info = info;
}

// The new reader starts at the beginning of the audio, wherever this one stands, and neither moves
// the other's position.
std::unique_ptr<InputReader> InputReader::another() const
{
    return std::unique_ptr<InputReader>(new InputReader(*this, Another{}));
}

void InputReader::openRecognised(const HeaderClaim& claim, bool namedWav)
{
    const std::string& path = m_options.input;
    {
        // The inner block ends the silence right after the open, before anything else can write to
        // stderr.
        QuietStderr quiet;
        m_info = {};
        m_file.reset(openVirtual(&m_info));
    }
    if (!m_file && claim.riffWave) {
        // Read with its 'fmt ' chunk first, as libsndfile wants it.
        std::vector<FilePiece> order = FmtFirstOrder(m_fd.fd, std::uint64_t(m_stat.st_size));
        // An empty order means that the layout is not the cause, so the general header message
        // further down applies.
        if (!order.empty()) {
            QuietStderr quiet;
            // Must be set before the open, since the source callbacks read through it. It is
            // shared and const, so that later readers can use the same list.
            m_source.pieces = std::make_shared<const std::vector<FilePiece>>(std::move(order));
            m_info = {};
            m_file.reset(openVirtual(&m_info));
            if (!m_file)
                throw InputFailure(path, std::string("malformed WAV header: its 'fmt ' chunk "
                                                     "comes after its 'data' chunk (") +
                                             sf_strerror(nullptr) + ")");
        }
    }
    // From the firmest claim to the weakest: a WAVE header, another known format, then the file
    // name alone. Any of them rules out raw PCM, which would turn the file's bytes into noise.
    if (!m_file) {
        if (claim.riffWave)
            throw InputFailure(path, std::string("malformed or truncated WAV header (") +
                                         sf_strerror(nullptr) + ")");
        if (!claim.formatName.empty())
            throw InputFailure(path, "looks like " + claim.formatName + " but cannot be decoded");
        if (namedWav)
            throw InputFailure(path, "is named like a WAV file but has no RIFF/WAVE header");
        return; // nothing claims it: raw PCM
    }
    m_formatName = MajorFormatName(m_info.format);
    // Reached when the file did decode: a FLAC file named "a.wav", for instance, is refused here.
    if (namedWav && !claim.riffWave)
        throw InputFailure(path, "is named like a WAV file but is " + m_formatName +
                                     ", without a RIFF/WAVE header");
    if (m_info.channels < 1 || m_info.channels > 2)
        throw InputFailure(path, "has " + std::to_string(m_info.channels) +
                                     " channels; only mono and stereo can be encoded");
    if (m_info.frames <= 0)
        throw InputFailure(path, "contains no audio");
    // libsndfile may open a WAV whose data chunk is cut short, so a successful open is not enough.
    // If the data starts at byte 44 and declares 1000 bytes in a file of 544, 500 are missing.
    if (claim.riffWave) {
        if (auto missing = MissingRiffDataBytes(m_fd.fd, std::uint64_t(m_stat.st_size)))
            throw InputFailure(path, "is truncated: " + std::to_string(*missing) +
                                         " bytes of audio data are missing");
    }
    readTags();
}

void InputReader::openRaw()
{
    const std::string& path = m_options.input;
    m_raw = true;
    m_formatName = "raw PCM";
    const int channels = m_options.mono ? 1 : 2;
    // Two bytes for each 16-bit sample: 4 in stereo, 2 in mono.
    const int frameBytes = 2 * channels;
    if (m_stat.st_size < frameBytes)
        throw InputFailure(path, "is too short to hold one sample frame of raw PCM");
    // Raw data has no header, so libsndfile must be given rate, channels and format here, whereas
    // openRecognised passes a zeroed structure to be filled in.
    m_info = {};
    m_info.samplerate = 44100;
    m_info.channels = channels;
    m_info.format =
        SF_FORMAT_RAW | SF_FORMAT_PCM_16 | (m_options.swapBytes ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE);
    m_file.reset(openVirtual(&m_info));
    if (!m_file)
        throw InputFailure(path, std::string("cannot read raw PCM: ") + sf_strerror(nullptr));
    // A stereo file of 10 bytes holds two whole frames and leaves 2 bytes over. They are reported,
    // not treated as an error.
    const off_t extra = m_stat.st_size % frameBytes;
    if (extra != 0 && !m_quiet) {
        std::fprintf(stderr, "l3enc: note: %s: ignoring %d trailing byte(s) of raw PCM\n",
                     path.c_str(), int(extra));
    }
}

void InputReader::readTags()
{
    auto get = [this](int which) {
        // A tag that is absent comes back as null, from which a std::string must not be built; it
        // becomes an empty string.
        const char* text = sf_get_string(m_file.get(), which);
        return std::string(text ? text : "");
    };
    m_tags.title = get(SF_STR_TITLE);
    m_tags.artist = get(SF_STR_ARTIST);
    m_tags.album = get(SF_STR_ALBUM);
    m_tags.date = get(SF_STR_DATE);
    m_tags.comment = get(SF_STR_COMMENT);
    m_tags.track = get(SF_STR_TRACKNUMBER);
}

// Lets a caller know whether seek() can be relied on to land on the exact frame. Raw input and the
// MPEG and Ogg containers are ruled out, even when libsndfile calls them seekable.
bool InputReader::canSeekExactly() const
{
    const int major = m_info.format & SF_FORMAT_TYPEMASK;
    return !m_raw && m_info.seekable && major != SF_FORMAT_MPEG && major != SF_FORMAT_OGG;
}

void InputReader::seek(std::int64_t frame)
{
    // sf_seek returns the new position, or -1 on failure, so anything but the requested frame is
    // an error.
    if (sf_seek(m_file.get(), sf_count_t(frame), SEEK_SET) != sf_count_t(frame))
        throw InputFailure(m_options.input,
                           std::string("cannot seek in the audio: ") + sf_strerror(m_file.get()));
    // read() counts on from here, both to place its samples for mend() and to detect a file that
    // ends early.
    m_framesRead = frame;
}

// Returns the number of frames, with 0 only at a proper end. The buffer keeps the full requested
// size, so after a short read only the first frames times channels values are valid.
size_t InputReader::read(std::vector<float>& buffer, size_t maxFrames)
{
    buffer.resize(maxFrames * size_t(m_info.channels));
    const sf_count_t got = sf_readf_float(m_file.get(), buffer.data(), sf_count_t(maxFrames));
    if (got > 0) {
        // Runs before the counter moves, as mend() is given the index of the block's first frame.
        m_mended->mend(buffer.data(), size_t(got), m_info.channels, m_framesRead);
        m_framesRead += got;
        return size_t(got);
    }
    // sf_readf_float returns 0 for an error as well as for the end, so the handle's error state
    // has to tell them apart.
    if (sf_error(m_file.get()) != SF_ERR_NO_ERROR)
        throw InputFailure(m_options.input,
                           std::string("cannot read audio: ") + sf_strerror(m_file.get()));
    // Compressed streams only estimate their length; a PCM file that stops short is damaged.
    const int major = m_info.format & SF_FORMAT_TYPEMASK;
    // m_framesRead counts from the start of the file even after a seek, so it can be compared with
    // the header's total.
    if (major != SF_FORMAT_MPEG && major != SF_FORMAT_OGG && m_framesRead < m_info.frames)
        throw InputFailure(m_options.input, "ends after " + std::to_string(m_framesRead) + " of " +
                                                std::to_string(m_info.frames) + " sample frames");
    return 0;
}
