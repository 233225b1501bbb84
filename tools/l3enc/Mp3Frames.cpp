// SPDX-License-Identifier: GPL-3.0-or-later
#include "Mp3Frames.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <lame/lame.h>

namespace {

// Indices 0 and 15 hold 0 here, as does rate index 3 below. Mp3FrameSize turns either zero into
// "not a frame", which also keeps it from dividing by a zero rate.
constexpr int kKbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr int kRates[4] = {44100, 48000, 32000, 0};

// Reads the most significant bit of each byte first and knows no end of its data. The caller must
// make sure that all the bits it will read are there, as ParseMp3Frame does by checking
// sideInfoEnd first.
class BitReader
{
public:
    BitReader(const unsigned char* data) : m_data(data) {}
    unsigned read(int bits)
    {
        unsigned value = 0;
        for (int i = 0; i < bits; ++i, ++m_pos)
            value = value << 1 | ((m_data[m_pos / 8] >> (7 - m_pos % 8)) & 1);
        return value;
    }
    void skip(int bits) { m_pos += size_t(bits); }

private:
    const unsigned char* m_data;
    size_t m_pos = 0;
};

void PutBigEndian(unsigned char* at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * (bytes - 1 - i)));
}

} // namespace

// The low bit of the second byte is masked out because it only tells whether a CRC follows. The
// division rounds down before the padding byte is added: 128 kbit/s at 44100 Hz gives 18432000 /
// 44100 = 417, or 418 with padding.
int Mp3FrameSize(const unsigned char* h)
{
    // Sync, MPEG-1, Layer III.
    if (h[0] != 0xFF || (h[1] & 0xFE) != 0xFA)
        return 0;
    const int kbps = kKbps[h[2] >> 4];
    const int rate = kRates[(h[2] >> 2) & 3];
    if (kbps == 0 || rate == 0)
        return 0;
    return 144 * kbps * 1000 / rate + ((h[2] >> 1) & 1);
}

bool ParseMp3Frame(Mp3Frame& frame)
{
    const unsigned char* h = frame.bytes.data();
    // The length is tested first, so the header is never read from a shorter buffer. The bytes
    // must be exactly one frame, with nothing after it.
    if (frame.bytes.size() < 4 || Mp3FrameSize(h) != int(frame.bytes.size()))
        return false;
    const bool crc = (h[1] & 1) == 0;
    const bool mono = (h[3] >> 6) == 3;
    const int channels = mono ? 1 : 2;
    const int sideInfo = mono ? 17 : 32;
    frame.sideInfoEnd = 4 + (crc ? 2 : 0) + sideInfo;
    if (int(frame.bytes.size()) < frame.sideInfoEnd)
        return false;
    BitReader bits(h + 4 + (crc ? 2 : 0));
    frame.mainDataBegin = int(bits.read(9));
    bits.skip(mono ? 5 + 4 : 3 + 8); // private bits, scfsi
    int total = 0;
    for (int granule = 0; granule < 2; ++granule) {
        for (int channel = 0; channel < channels; ++channel) {
            total += int(bits.read(12)); // part2_3_length
            // Each granule of each channel takes 59 bits, of which only the first 12 matter here.
            // With the fields before them that makes 9 + 9 + 2 * 59 = 136 bits (17 bytes) for mono
            // and 9 + 11 + 4 * 59 = 256 bits (32 bytes) for stereo.
            bits.skip(59 - 12);
        }
    }
    frame.mainDataBits = total;
    frame.mainDataBytes = (total + 7) / 8;
    return true;
}

std::uint16_t Crc16(std::span<const unsigned char> bytes, std::uint16_t crc)
{
    // Eight bytes a step through eight tables: the music CRC covers every byte of the stream.
    using Tables = std::array<std::array<std::uint16_t, 256>, 8>;
    static constexpr Tables kTables = [] {
        Tables t{};
        for (unsigned n = 0; n < 256; ++n) {
            unsigned c = n;
            for (int i = 0; i < 8; ++i)
                c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
            t[0][n] = std::uint16_t(c);
        }
        // Entry n of table k is the CRC of byte n followed by k zero bytes, made from table k - 1
        // by carrying it over one more zero byte. The first byte of a step of eight therefore uses
        // table 7 and the last uses table 0.
        for (size_t k = 1; k < t.size(); ++k)
            for (unsigned n = 0; n < 256; ++n)
                t[k][n] = std::uint16_t((t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF]);
        return t;
    }();
    const unsigned char* p = bytes.data();
    size_t left = bytes.size();
    for (; left >= 8; p += 8, left -= 8)
        crc = kTables[7][(p[0] ^ crc) & 0xFF] ^ kTables[6][(p[1] ^ (crc >> 8)) & 0xFF] ^
              kTables[5][p[2]] ^ kTables[4][p[3]] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^
              kTables[1][p[6]] ^ kTables[0][p[7]];
    for (; left > 0; ++p, --left)
        crc = std::uint16_t((crc >> 8) ^ kTables[0][(crc ^ *p) & 0xFF]);
    return crc;
}

// With a starting register of 0, the CRC of A followed by B is the CRC of A carried over as many
// zero bytes as B has, XORed with the CRC of B. So `pieceCrc` must have been started from 0, and
// pieces must be appended in stream order.
void Crc16Chain::append(std::uint16_t pieceCrc, size_t pieceSize)
{
    auto shift = std::find_if(m_shifts.begin(), m_shifts.end(),
                              [&](const Shift& s) { return s.size == pieceSize; });
    if (shift == m_shifts.end()) {
        Shift s;
        s.size = pieceSize;
        const std::vector<unsigned char> zeros(pieceSize, 0);
        for (int i = 0; i < 16; ++i)
            s.bit[size_t(i)] = Crc16(zeros, std::uint16_t(1u << i));
        shift = m_shifts.insert(m_shifts.end(), s);
    }
    std::uint16_t carried = 0;
    // A register of 5 has bits 0 and 2 set, so it is carried as bit[0] ^ bit[2].
    for (int i = 0; i < 16; ++i) {
        if ((m_crc >> i) & 1)
            carried ^= shift->bit[size_t(i)];
    }
    m_crc = std::uint16_t(carried ^ pieceCrc);
}

void CompleteInfoFrame(std::vector<unsigned char>& tag, bool mono, std::uint32_t frames,
                       std::uint32_t streamBytes, std::uint16_t musicCrc)
{
    // The Xing part follows the side information's place (also with CRC), the LAME part follows
    // the Xing part's 120 bytes.
    const size_t xing = 4 + (mono ? 17 : 32);
    const size_t lame = xing + 120;
    // A tag too short for all the fields, under 177 bytes for mono or 192 for stereo, is left
    // untouched.
    if (tag.size() < lame + 36)
        return;
    unsigned char* t = tag.data();
    PutBigEndian(t + xing + 8, frames, 4);
    PutBigEndian(t + xing + 12, streamBytes, 4);
    // libmp3lame's seek table for constant bit rate: it samples the running frame count in a
    // table of 400 entries that halves itself whenever it is full.
    {
        const std::int64_t kbps = kKbps[t[2] >> 4];
        std::vector<std::int64_t> bag(400);
        int pos = 0, want = 1, seen = 0;
        std::int64_t sum = 0;
        for (std::uint32_t i = 0; i < frames; ++i) {
            sum += kbps;
            if (++seen < want)
                continue;
            if (pos < 400) {
                bag[size_t(pos++)] = sum;
                seen = 0;
            }
            // Halving keeps every second sum, so the entries stay evenly spaced and `want` doubles
            // with them. After 400 frames, 200 entries remain, each two frames apart. At 128
            // kbit/s toc[50] then reads bag[100] = 202 * 128 = 25856 of 51200, giving 129.
            if (pos == 400) {
                for (int k = 1; k < 400; k += 2)
                    bag[size_t(k / 2)] = bag[size_t(k)];
                want *= 2;
                pos /= 2;
            }
        }
        unsigned char* toc = t + xing + 16;
        toc[0] = 0;
        for (int i = 1; i < 100; ++i) {
            // Without frames there are no sums to divide, and the rest of the table keeps what the
            // tag held.
            if (pos <= 0)
                break;
            const float j = float(i) / 100.0f;
            int index = int(std::floor(j * float(pos)));
            if (index > pos - 1)
                index = pos - 1;
            // In libmp3lame's float arithmetic, so the table is the serial encode's to the bit.
            const float act = float(bag[size_t(index)]);
            const float all = float(sum);
            int point = int(256. * act / all);
            toc[i] = static_cast<unsigned char>(point > 255 ? 255 : point);
        }
    }
    PutBigEndian(t + lame + 28, streamBytes, 4);
    PutBigEndian(t + lame + 32, musicCrc, 2);
    // This must come last, since it covers every byte before it, including the fields just
    // written.
    PutBigEndian(t + lame + 34, Crc16({t, lame + 34}), 2);
}

// A drain of 100 bits holds 32 bits of "LAME", then 40 of a five-character version, so the last 28
// are marked. One of 20 bits holds "LA" and marks 4. Ones and zeros are marked alike, as the other
// phase inverts both.
void AncillaryBits::mark(std::int64_t from, int bits)
{
    // As bitstream.c's drain_into_ancillary: "LAME" byte by byte, the version if 32 bits are
    // left after that, then the alternating bits.
    int prefix = std::min(bits / 8, 4) * 8;
    if (bits - prefix >= 32)
        prefix += std::min((bits - prefix) / 8, int(std::strlen(get_lame_short_version()))) * 8;
    for (std::int64_t bit = from + prefix; bit < from + bits; ++bit) {
        const std::int64_t byte = bit / 8;
        for (auto f = m_open.rbegin(); f != m_open.rend(); ++f) {
            if (byte >= f->areaStart && byte < f->areaStart + f->areaSize()) {
                if (f->ancillary.empty())
                    f->ancillary.assign(f->bytes.size(), 0);
                // Stream bits count main data areas only, so the offset past the header and side
                // information is added back. The mask is as long as the frame, which lets
                // invertAncillary XOR the two CRCs.
                f->ancillary[size_t(f->sideInfoEnd + (byte - f->areaStart))] |=
                    static_cast<unsigned char>(0x80 >> (bit % 8));
                break;
            }
        }
    }
}

// The frame is moved out, so the caller must drop the emptied entry from m_open. Its mask must be
// final by now, or `ancillaryCrc` would not match it.
void AncillaryBits::release(Mp3Frame& f)
{
    f.crc = Crc16(f.bytes);
    if (!f.ancillary.empty())
        f.ancillaryCrc = Crc16(f.ancillary);
    m_final.push_back(std::move(f));
}

void AncillaryBits::push(Mp3Frame frame, int drainedBefore, int drainedAfter)
{
    // The frame joins m_open before its drains are marked, because they may lie in its own area as
    // well as in earlier ones.
    m_open.push_back(std::move(frame));
    const Mp3Frame& f = m_open.back();
    const std::int64_t start = f.dataStart() * 8;
    // The first frame has no earlier drain to meet, so its own drain sets the starting point. From
    // then on, if the last drain ended at bit 7176 and this data starts at bit 7200,
    // `drainedBefore` must be 24.
    if (m_drainEnd < 0)
        m_drainEnd = start - drainedBefore;
    if (drainedBefore < 0 || drainedAfter < 0 || m_drainEnd + drainedBefore != start)
        throw std::runtime_error("internal error: libmp3lame's ancillary bits do not add up");
    mark(start - drainedBefore, drainedBefore);
    mark(start + f.mainDataBits, drainedAfter);
    m_drainEnd = start + f.mainDataBits + drainedAfter;
    // Areas that end before this frame's data starts hold no later frame's bits.
    while (m_open.size() > 1 &&
           m_open.front().areaStart + m_open.front().areaSize() <= m_open.back().dataStart()) {
        release(m_open.front());
        m_open.pop_front();
    }
}

void AncillaryBits::finish(int tailBits)
{
    if (!m_open.empty()) {
        const Mp3Frame& last = m_open.back();
        // The tail must end exactly where the last frame's area ends. If no frame is open,
        // `tailBits` is not looked at.
        if (m_drainEnd + tailBits != (last.areaStart + last.areaSize()) * 8)
            throw std::runtime_error("internal error: libmp3lame's last bits do not add up");
        mark(m_drainEnd, tailBits);
    }
    for (Mp3Frame& f : m_open)
        release(f);
    m_open.clear();
}

std::vector<Mp3Frame> AncillaryBits::take()
{
    // The swap leaves m_final empty, so each frame is handed out once.
    std::vector<Mp3Frame> out;
    out.swap(m_final);
    return out;
}
