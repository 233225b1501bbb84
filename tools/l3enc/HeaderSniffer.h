// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Looks at the first bytes of a file to tell what it claims to be, independently of whether
// libsndfile can decode it: a file that claims a format must never fall back to raw PCM.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct HeaderClaim
{
    bool riffWave = false;  // RIFF/RIFX/RF64/BW64 container holding WAVE
    std::string formatName; // empty: no recognisable header
};

// `head` holds up to the first few kilobytes of the file (fewer for a short file).
HeaderClaim SniffHeader(const std::vector<std::uint8_t>& head);

// For a little-endian RIFF/WAVE file: the number of bytes missing from the end of the data chunk
// when the header declares more than the file holds. Nothing for sizes left open by a streaming
// writer (0 or 0xFFFFFFFF), for RF64 and for layouts it does not understand.
std::optional<std::uint64_t> MissingRiffDataBytes(int fd, std::uint64_t fileSize);

// For a RIFF, RIFX or RF64 file: whether an entry of a LIST (or INFO) chunk declares a size that
// wraps libsndfile's 32-bit count of the chunk's bytes. libsndfile 1.2 then seeks backwards and
// parses the same chunk for ever, so such a file is refused before it gets there. No real entry
// comes near that size.
bool HasWrappingListEntry(int fd, std::uint64_t fileSize);

// A stretch of the file, in the order a reader is to see them.
struct FilePiece
{
    std::uint64_t offset = 0, length = 0;
};

// For a little-endian RIFF/WAVE file whose 'data' chunk comes before its 'fmt ' chunk (which
// libsndfile does not read): the file's bytes in an order with the 'fmt ' chunk right after the
// RIFF header. Empty when the file has no such layout or its chunks do not add up.
std::vector<FilePiece> FmtFirstOrder(int fd, std::uint64_t fileSize);
