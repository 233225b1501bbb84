// SPDX-License-Identifier: GPL-3.0-or-later
#include "StreamWriter.h"

#include "PartFile.h"

// Appends the stream to the part file while totalling its frames, bytes and CRC, which finish()
// puts into the info frame at the stream's start; begin() has to come before write().
StreamWriter::StreamWriter(PartFile& part, size_t streamStart, bool mono)
    : m_part(part), m_streamStart(streamStart), m_mono(mono)
{}

void StreamWriter::begin(const std::vector<unsigned char>& placeholder)
{
    m_part.append(placeholder);
    m_infoSize = placeholder.size();
    m_begun = true;
}

void StreamWriter::write(const std::vector<Mp3Frame>& frames)
{
    for (const Mp3Frame& frame : frames) {
        m_musicCrc.append(frame.crc, frame.bytes.size());
        m_bytes += frame.bytes.size();
        m_part.append(frame.bytes);
    }
    m_frames += std::int64_t(frames.size());
}

void StreamWriter::finish(std::vector<unsigned char> infoFrame)
{
    if (m_infoSize == 0 || infoFrame.size() != m_infoSize)
        return;
    // The byte count includes the info frame: 400 bytes of room and 1000 of music give 1400.
    CompleteInfoFrame(infoFrame, m_mono, std::uint32_t(m_frames),
                      std::uint32_t(m_bytes + m_infoSize), m_musicCrc.value());
    m_part.overwrite(m_streamStart, infoFrame);
}
