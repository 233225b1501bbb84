// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frame structure of the MPEG-1 Layer III stream libmp3lame writes, as far as joining two
// streams needs it: frame sizes, main_data_begin and the length of each frame's main data.

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

struct Mp3Frame
{
    std::vector<unsigned char> bytes; // the whole frame: header, CRC, side info, main data area
    int sideInfoEnd = 0;              // offset of the main data area in `bytes`
    int mainDataBegin = 0;            // bytes of this frame's main data before its own area
    int mainDataBits = 0;             // the length of its main data (part2_3_length)
    int mainDataBytes = 0;            // the same rounded up; stuffing fills the last byte
    std::int64_t areaStart = 0;       // where its main data area begins, counted over the areas
                                      // of the stream it was encoded in
    std::uint16_t crc = 0;            // Crc16 of `bytes`, as long as they are not changed
    int areaSize() const { return int(bytes.size()) - sideInfoEnd; }
    std::int64_t dataStart() const { return areaStart - mainDataBegin; }
    std::int64_t dataEnd() const { return dataStart() + mainDataBytes; }
};

// The size of the frame whose header starts `header` (4 bytes), or 0 if it is not an MPEG-1
// Layer III header.
int Mp3FrameSize(const unsigned char* header);

// Reads the side information of `frame.bytes`; false if it is not a frame of a known size.
bool ParseMp3Frame(Mp3Frame& frame);

// Zeroes every bit of a stream's main data areas that is no frame's main data: the stuffing and
// ancillary bits an encoder leaves after a frame's data, which differ from one libmp3lame instance
// to the next. Two streams of the same frames then are the same bytes, wherever they were joined.
// Frames go in in stream order, `areaStart` set; they come out, their `crc` computed, once no
// later frame can change them.
class StuffingEraser
{
public:
    void push(Mp3Frame frame);
    // The end of the stream: what follows the last frame's main data.
    void finish();
    // The frames final so far, oldest first.
    std::vector<Mp3Frame> take();

private:
    void zero(std::int64_t from, std::int64_t to);

    std::deque<Mp3Frame> m_open;
    std::vector<Mp3Frame> m_final;
    std::int64_t m_dataEnd = 0; // where the last frame's main data ends, over the areas
};

// The CRC-16 of the LAME info frame (polynomial x^16 + x^15 + x^2 + 1, reflected).
std::uint16_t Crc16(std::span<const unsigned char> bytes, std::uint16_t crc = 0);

// The Crc16 of pieces one after the other, from the Crc16 of each piece: the workers of a parallel
// encode compute their frames' CRCs, and the writer only chains them.
class Crc16Chain
{
public:
    void append(std::uint16_t pieceCrc, size_t pieceSize);
    std::uint16_t value() const { return m_crc; }

private:
    // The CRC register carried through `size` zero bytes is linear in the register: the images of
    // its 16 bits. Frames come in two or three sizes.
    struct Shift
    {
        size_t size = 0;
        std::array<std::uint16_t, 16> bit{};
    };
    std::vector<Shift> m_shifts;
    std::uint16_t m_crc = 0;
};

// Fills in the fields of the LAME/Xing info frame `tag` that depend on the stream it heads:
// the frame count, the stream's byte count (info frame included), the seek table, the music
// length and CRC, ReplayGain as not set, and the tag's own CRC.
void CompleteInfoFrame(std::vector<unsigned char>& tag, bool mono, std::uint32_t frames,
                       std::uint32_t streamBytes, std::uint16_t musicCrc);
