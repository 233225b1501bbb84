// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeaderSniffer.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

bool StartsWith(const std::vector<std::uint8_t>& head, size_t offset, const char* magic)
{
    const size_t n = std::strlen(magic);
    // A file cut inside the magic itself still claims the format.
    const size_t available = head.size() > offset ? head.size() - offset : 0;
    const size_t compare = std::min(n, available);
    if (compare == 0)
        return false;
    return std::memcmp(head.data() + offset, magic, compare) == 0;
}

// Byte length of the MPEG audio frame whose header starts at `p`, 0 if it is not one.
size_t MpegFrameLength(const std::uint8_t* p)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return 0;
    const int version = (p[1] >> 3) & 3; // 0: 2.5, 2: 2, 3: 1
    const int layer = (p[1] >> 1) & 3;   // 1: III, 2: II, 3: I
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    const int padding = (p[2] >> 1) & 1;
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return 0;
    static constexpr int kRates[3] = {44100, 48000, 32000};
    static constexpr int kKbps[2][3][15] = {
        // MPEG-1: layer I, II, III
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        // MPEG-2 and 2.5
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    const bool mpeg1 = version == 3;
    const int layerIndex = 3 - layer; // 0: I, 1: II, 2: III
    const int rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const int bitrate = kKbps[mpeg1 ? 0 : 1][layerIndex][bitrateIndex] * 1000;
    if (layerIndex == 0)
        return size_t((12 * bitrate / rate + padding) * 4);
    const int samples = (layerIndex == 2 && !mpeg1) ? 576 : 1152;
    return size_t(samples / 8 * bitrate / rate + padding);
}

// Two consecutive frame headers: one alone is too easily found in raw PCM.
bool LooksLikeMpegAudio(const std::vector<std::uint8_t>& head)
{
    if (head.size() < 4)
        return false;
    const size_t first = MpegFrameLength(head.data());
    return first != 0 && first + 4 <= head.size() && MpegFrameLength(head.data() + first) != 0;
}

std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint32_t Be32(const std::uint8_t* p)
{
    return std::uint32_t(p[3]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[1]) << 16 |
           std::uint32_t(p[0]) << 24;
}

std::uint64_t Le64(const std::uint8_t* p)
{
    return std::uint64_t(Le32(p)) | std::uint64_t(Le32(p + 4)) << 32;
}

bool IsId(const std::uint8_t* p, const char* id)
{
    return std::memcmp(p, id, 4) == 0;
}

// Walks the entries of one LIST chunk the way libsndfile counts them: an id, and for every id
// but the two list types a size and that many bytes, padded to an even count.
bool ListEntryWraps(int fd, std::uint64_t body, std::uint64_t length, bool bigEndian)
{
    if (length <= 8)
        return false; // libsndfile skips such a chunk whole
    std::uint64_t counted = 0;
    while (counted < length) {
        std::uint8_t entry[8];
        const ssize_t got = pread(fd, entry, sizeof entry, off_t(body + counted));
        if (got < 4)
            return false;
        counted += 4;
        if (IsId(entry, "INFO") || IsId(entry, "adtl"))
            continue;
        // Where libsndfile stops looking at the entries.
        if (IsId(entry, "data") || IsId(entry, "exif") || Le32(entry) == 0 || got < 8)
            return false;
        const std::uint32_t size = bigEndian ? Be32(entry + 4) : Le32(entry + 4);
        counted += 4;
        const std::uint32_t padded = size + (size & 1);
        if (counted + padded > 0xFFFFFFFFu)
            return true;
        counted += padded;
    }
    return false;
}

} // namespace

HeaderClaim SniffHeader(const std::vector<std::uint8_t>& head)
{
    HeaderClaim claim;
    for (const char* riff : {"RIFF", "RIFX", "RF64", "BW64"}) {
        if (StartsWith(head, 0, riff)) {
            // Only a short file leaves the form type unknown; treat it as the WAVE it began as.
            if (head.size() < 12 || StartsWith(head, 8, "WAVE")) {
                claim.riffWave = true;
                claim.formatName = "WAV";
            } else {
                claim.formatName = "RIFF (not WAVE)";
            }
            return claim;
        }
    }
    static constexpr std::array<std::pair<const char*, const char*>, 8> kMagics = {{
        {"FORM", "AIFF/IFF"},
        {"fLaC", "FLAC"},
        {"OggS", "Ogg"},
        {"caff", "CAF"},
        {".snd", "AU"},
        {"riff", "Wave64"},
        {"ID3", "MP3 (ID3 tag)"},
        {"wvpk", "WavPack"},
    }};
    for (const auto& [magic, name] : kMagics) {
        if (StartsWith(head, 0, magic)) {
            claim.formatName = name;
            return claim;
        }
    }
    if (LooksLikeMpegAudio(head))
        claim.formatName = "MPEG audio";
    return claim;
}

std::optional<std::uint64_t> MissingRiffDataBytes(int fd, std::uint64_t fileSize)
{
    std::uint8_t header[12];
    if (pread(fd, header, sizeof header, 0) != ssize_t(sizeof header) ||
        std::memcmp(header, "RIFF", 4) != 0)
        return std::nullopt;
    std::uint64_t offset = 12;
    while (offset + 8 <= fileSize) {
        std::uint8_t chunk[8];
        if (pread(fd, chunk, sizeof chunk, off_t(offset)) != ssize_t(sizeof chunk))
            return std::nullopt;
        const std::uint32_t size = Le32(chunk + 4);
        offset += 8;
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (size == 0 || size == 0xFFFFFFFFu || offset + size <= fileSize)
                return std::nullopt;
            return offset + size - fileSize;
        }
        offset += size + (size & 1); // chunks are word aligned
    }
    return std::nullopt;
}

bool HasWrappingListEntry(int fd, std::uint64_t fileSize)
{
    std::uint8_t header[12];
    if (pread(fd, header, sizeof header, 0) != ssize_t(sizeof header) || !IsId(header + 8, "WAVE"))
        return false;
    const bool bigEndian = IsId(header, "RIFX");
    const bool rf64 = IsId(header, "RF64");
    if (!bigEndian && !rf64 && !IsId(header, "RIFF"))
        return false;
    std::optional<std::uint64_t> rf64DataSize;
    std::uint64_t offset = 12;
    while (offset + 8 <= fileSize) {
        std::uint8_t chunk[8];
        if (pread(fd, chunk, sizeof chunk, off_t(offset)) != ssize_t(sizeof chunk))
            return false;
        const std::uint64_t body = offset + 8;
        std::uint64_t size = bigEndian ? Be32(chunk + 4) : Le32(chunk + 4);
        if (rf64 && IsId(chunk, "ds64") && size >= 16) {
            std::uint8_t sizes[16]; // the RIFF size, then the data size
            if (pread(fd, sizes, sizeof sizes, off_t(body)) == ssize_t(sizeof sizes))
                rf64DataSize = Le64(sizes + 8);
        } else if (IsId(chunk, "LIST") || IsId(chunk, "INFO")) {
            // libsndfile goes by the declared size, even one beyond the end of the file.
            if (ListEntryWraps(fd, body, size, bigEndian))
                return true;
        } else if (IsId(chunk, "data")) {
            // Chunks may follow the audio; a size left open means that it runs to the end.
            if (rf64 && size == 0xFFFFFFFFu && rf64DataSize)
                size = *rf64DataSize;
            else if (size == 0 || size == 0xFFFFFFFFu)
                return false;
        }
        offset = body + size + (size & 1);
    }
    return false;
}

std::vector<FilePiece> FmtFirstOrder(int fd, std::uint64_t fileSize)
{
    std::uint8_t header[12];
    if (pread(fd, header, sizeof header, 0) != ssize_t(sizeof header) || !IsId(header, "RIFF") ||
        !IsId(header + 8, "WAVE"))
        return {};
    bool dataSeen = false;
    std::uint64_t offset = 12;
    while (offset + 8 <= fileSize) {
        std::uint8_t chunk[8];
        if (pread(fd, chunk, sizeof chunk, off_t(offset)) != ssize_t(sizeof chunk))
            return {};
        const std::uint32_t size = Le32(chunk + 4);
        const std::uint64_t end = std::min(fileSize, offset + 8 + size + (size & 1));
        if (IsId(chunk, "fmt ")) {
            if (!dataSeen)
                return {};
            return {{0, 12}, {offset, end - offset}, {12, offset - 12}, {end, fileSize - end}};
        }
        if (IsId(chunk, "data")) {
            if (size == 0 || size == 0xFFFFFFFFu)
                return {}; // its end, and so what follows, is unknown
            dataSeen = true;
        }
        offset = end;
    }
    return {};
}
