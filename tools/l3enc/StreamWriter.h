// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The joined stream as it goes into the part file: the room for the info frame, the frames in
// order, and at the end the info frame made for this stream (frame and byte counts, the music
// CRC chained from the frames' own CRCs) in that room.

#include "Mp3Frames.h"

#include <cstdint>
#include <vector>

class PartFile;

class StreamWriter
{
public:
    // The stream starts at `streamStart` of `part` (after the ID3v2 tag).
    StreamWriter(PartFile& part, size_t streamStart, bool mono);

    // The info frame's room, written before the first frame: `placeholder` as the stream shows
    // it until finish() (empty where no info frame fits a frame of the stream's bit rate).
    void begin(const std::vector<unsigned char>& placeholder);
    bool begun() const { return m_begun; }
    void write(const std::vector<Mp3Frame>& frames);
    std::int64_t frames() const { return m_frames; }
    // Completes `infoFrame`, as libmp3lame made it, for this stream and writes it over the
    // placeholder; a frame of another size than the placeholder is left out.
    void finish(std::vector<unsigned char> infoFrame);

private:
    PartFile& m_part;
    const size_t m_streamStart;
    const bool m_mono;
    bool m_begun = false;
    size_t m_infoSize = 0;
    Crc16Chain m_musicCrc;
    std::uint64_t m_bytes = 0;
    std::int64_t m_frames = 0;
};
