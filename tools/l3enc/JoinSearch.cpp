// SPDX-License-Identifier: GPL-3.0-or-later
#include "JoinSearch.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace {

// The bytes of the main data areas between `from` and `to`, in the run's area count.
// With `invert`, as an encoder of the other phase of ancillary bits would have made them.
bool ReadAreas(const FrameRun& run, std::int64_t from, std::int64_t to,
               std::vector<unsigned char>& out, bool invert = false)
{
    out.clear();
    if (run.frames.empty() || from < run.frames.front().areaStart)
        return false;
    // Positions count main data bytes alone, so headers and side information fall between
    // neighbouring positions: with areaStart 1000 and sideInfoEnd 36, position 1010 is byte 46 of
    // that frame.
    for (const Mp3Frame& f : run.frames) {
        const std::int64_t a = std::max(from, f.areaStart);
        const std::int64_t b = std::min(to, f.areaStart + f.areaSize());
        if (a < b) {
            const auto* base = f.bytes.data() + f.sideInfoEnd;
            const size_t at = out.size();
            out.insert(out.end(), base + (a - f.areaStart), base + (b - f.areaStart));
            if (invert && !f.ancillary.empty()) {
                const auto* mask = f.ancillary.data() + f.sideInfoEnd + (a - f.areaStart);
                for (size_t i = at; i < out.size(); ++i)
                    out[i] ^= mask[i - at];
            }
        }
        if (f.areaStart + f.areaSize() >= to)
            break;
    }
    // A range that runs past the last frame held comes out short, and counts as unreadable rather
    // than as a shorter match.
    return std::int64_t(out.size()) == to - from;
}

} // namespace

const LameStateDigest* FrameRun::digest(std::int64_t n) const
{
    if (digestFirst < 0 || n < digestFirst || n >= digestFirst + std::int64_t(digests.size()))
        return nullptr;
    const auto& d = digests[size_t(n - digestFirst)];
    return d.first ? &d.second : nullptr;
}

void FrameRun::addDigests(std::int64_t from,
                          const std::vector<std::pair<bool, LameStateDigest>>& states)
{
    // The states are found by index alone, so they must stay consecutive: with 5 held from frame
    // 10, a batch from 15 is appended, one from 16 replaces them all.
    if (digestFirst < 0 || from != digestFirst + std::int64_t(digests.size())) {
        digests.clear();
        digestFirst = from;
    }
    digests.insert(digests.end(), states.begin(), states.end());
}

void FrameRun::dropDigestsBefore(std::int64_t n)
{
    // A record emptied here keeps the number that would come next, so addDigests can carry on from
    // it without a gap.
    while (!digests.empty() && digestFirst < n) {
        digests.pop_front();
        ++digestFirst;
    }
}

// With start 100 and end 500, frame 163 is wanted, 165 is not, 168 is again as a multiple of 4,
// and 501 is in the dense stretch after the end.
bool DigestWanted(std::int64_t n, std::int64_t start, std::int64_t end)
{
    if (n % kDigestStride == 0)
        return n >= end || (start >= 0 && n >= start);
    return (n >= end && n - end < kDenseDigestFrames) ||
           (start >= 0 && n >= start && n - start < kDenseDigestFrames);
}

bool SameState(const LameStateDigest& a, const LameStateDigest& b)
{
    // The comparison stops at ancillaryFlag, so encoders differing in that phase alone still
    // match. A field declared before it takes part, one declared after it does not.
    return std::memcmp(&a, &b, offsetof(LameStateDigest, ancillaryFlag)) == 0;
}

bool SameFrame(const FrameRun& a, const FrameRun& b, std::int64_t n)
{
    const Mp3Frame* fa = a.frame(n);
    const Mp3Frame* fb = b.frame(n);
    if (!fa || !fb || fa->bytes.size() != fb->bytes.size() || fa->sideInfoEnd != fb->sideInfoEnd ||
        std::memcmp(fa->bytes.data(), fb->bytes.data(), size_t(fa->sideInfoEnd)) != 0)
        return false;
    std::vector<unsigned char> x, y;
    // Main data may begin in the areas of earlier frames, so both runs must still hold those;
    // otherwise the frames count as different.
    if (!ReadAreas(a, fa->dataStart(), fa->dataEnd(), x) ||
        !ReadAreas(b, fb->dataStart(), fb->dataEnd(), y) || x.size() != y.size())
        return false;
    const size_t whole = size_t(fa->mainDataBits / 8);
    const int rest = fa->mainDataBits % 8;
    if (whole > 0 && std::memcmp(x.data(), y.data(), whole) != 0)
        return false;
    // With rest 3 the mask is 0xE0, the top three bits. With rest 0 the test below ends before
    // x[whole], which may lie past the end.
    const auto mask = static_cast<unsigned char>(0xFF00 >> rest);
    return rest == 0 || ((x[whole] ^ y[whole]) & mask) == 0;
}

JoinSearch FindJoin(const FrameRun& a, const FrameRun& b, std::int64_t from, std::int64_t to)
{
    JoinSearch result;
    to = std::min({to, a.last(), b.last()});
    // Frame n - 1 must exist in both runs, so the search starts no earlier than one past the later
    // first frame.
    std::int64_t n = std::max(from, std::max(a.first, b.first) + 1);
    for (; n < to; ++n) {
        const LameStateDigest* da = a.digest(n - 1);
        const LameStateDigest* db = b.digest(n - 1);
        // A missing digest passes the frame over, and `next` moves beyond it: a search resumed
        // from there does not return to it.
        if (!da || !db || !SameState(*da, *db))
            continue;
        if (SameFrame(a, b, n)) {
            result.join = n;
            result.otherPhase = da->ancillaryFlag != db->ancillaryFlag;
            break;
        }
        ++result.refuted;
    }
    result.next = std::max(from, n);
    return result;
}

void PatchJoin(FrameRun& a, const FrameRun& b, std::int64_t n, bool aInverted, bool bInverted)
{
    Mp3Frame* aNext = a.frame(n);
    const Mp3Frame* aLast = a.frame(n - 1);
    const Mp3Frame* bNext = b.frame(n);
    std::vector<unsigned char> carried;
    // The carried bytes may only replace what follows the main data of a's frame n - 1. With a's
    // area n at 5000 and 300 bytes carried, that data must end by 4700.
    if (!aNext || !aLast || !bNext ||
        !ReadAreas(b, bNext->areaStart - bNext->mainDataBegin, bNext->areaStart, carried,
                   bInverted) ||
        aLast->dataEnd() > aNext->areaStart - bNext->mainDataBegin)
        throw std::runtime_error("internal error: a segment join does not fit");
    // b's bits in the serial phase; a's frames are inverted as they are written when aInverted,
    // so they go in with a's mask applied in advance.
    const std::int64_t to = aNext->areaStart;
    const std::int64_t from = to - std::int64_t(carried.size());
    // Walks backwards, as the carried bytes can span several areas: 500 bytes before 5000, with
    // areas of 381, fill 4619 to 4999 in frame n - 1 and 4500 to 4618 in n - 2.
    for (std::int64_t m = n - 1; m >= a.first; --m) {
        Mp3Frame& f = *a.frame(m);
        const std::int64_t lo = std::max(from, f.areaStart);
        const std::int64_t hi = std::min(to, f.areaStart + f.areaSize());
        for (std::int64_t p = lo; p < hi; ++p) {
            const size_t at = size_t(f.sideInfoEnd + (p - f.areaStart));
            unsigned char byte = carried[size_t(p - from)];
            if (aInverted && !f.ancillary.empty())
                byte ^= f.ancillary[at];
            f.bytes[at] = byte;
        }
        // The stored checksum has to follow the changed bytes; frames that received none keep
        // theirs.
        if (lo < hi)
            f.crc = Crc16(f.bytes);
        if (f.areaStart <= from)
            break;
    }
}
