// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The encoder of one segment of a parallel encode: libmp3lame set up as the whole input's encoder
// `model` is, without writing the tables all instances share (so while others encode), and read
// where the serial bytes need it: the ancillary bits each frame drains, the flush a frame at a
// time, the ReplayGain its info frame carries.

#include "Mp3Encoder.h"

#include <span>
#include <utility>

class SegmentMp3Encoder : public Mp3Encoder
{
public:
    // Throws std::bad_alloc where the set-up fails.
    SegmentMp3Encoder(const InputReader& input, const Options& options, const Mp3Encoder& model);

    // The ancillary bits the last frame drained before and after its main data.
    std::pair<int, int> lastDrains() const;
    // flush() a frame at a time: the frames still to come, then each, then the last bits
    // (`tailBits` of them ancillary).
    int flushBegin();
    std::span<const unsigned char> flushFrame();
    std::span<const unsigned char> flushEnd(int& tailBits);
    // The info frame carries `radioGain` (tenths of a dB) as the ReplayGain the library found.
    void setRadioGain(int radioGain);
};
