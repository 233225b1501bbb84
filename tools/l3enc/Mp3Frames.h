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
    // The alternating ancillary bits in `bytes` (empty if none), and its Crc16: inverting them
    // makes the frame of an encoder of the other phase.
    std::vector<unsigned char> ancillary;
    std::uint16_t ancillaryCrc = 0;
    void invertAncillary()
    {
        for (size_t i = 0; i < ancillary.size(); ++i)
            bytes[i] ^= ancillary[i];
        crc ^= ancillaryCrc;
    }
    int areaSize() const { return int(bytes.size()) - sideInfoEnd; }
    std::int64_t dataStart() const { return areaStart - mainDataBegin; }
    std::int64_t dataEnd() const { return dataStart() + mainDataBytes; }
};

// The size of the frame whose header starts `header` (4 bytes), or 0 if it is not an MPEG-1
// Layer III header.
int Mp3FrameSize(const unsigned char* header);

// Reads the side information of `frame.bytes`; false if it is not a frame of a known size.
bool ParseMp3Frame(Mp3Frame& frame);

// Where the alternating ancillary bits of a stream lie. libmp3lame drains its reservoir into
// ancillary bits before and after a frame's main data: "LAME3.100" as far as it fits, then bits
// that alternate through the whole stream. Two instances that make the same frames drain the same
// bits, but an instance started at a later frame may alternate in the other phase: its stream is
// the serial one with exactly those bits inverted. Frames go in in stream order, `areaStart` set,
// with the bits drained before and after their main data; they come out, with `crc` and
// `ancillary` (the mask of their alternating bits) and its CRC, once no later frame can reach
// into them.
class AncillaryBits
{
public:
    // Throws std::runtime_error if the drains do not fill the gaps between the frames' data.
    void push(Mp3Frame frame, int drainedBefore, int drainedAfter);
    // The end of the stream: `tailBits` drained after the last frame's data.
    void finish(int tailBits);
    // The frames final so far, oldest first.
    std::vector<Mp3Frame> take();

private:
    // Marks the alternating bits of one drain of `bits` bits from stream bit `from`.
    void mark(std::int64_t from, int bits);
    void release(Mp3Frame& frame);

    std::deque<Mp3Frame> m_open;
    std::vector<Mp3Frame> m_final;
    std::int64_t m_drainEnd = -1; // the stream bit where the last drain ended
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
// length and CRC, and the tag's own CRC.
void CompleteInfoFrame(std::vector<unsigned char>& tag, bool mono, std::uint32_t frames,
                       std::uint32_t streamBytes, std::uint16_t musicCrc);
