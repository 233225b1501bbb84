// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// OUTPUT is written as a part file of its own beside it and renamed over OUTPUT only when
// complete; until then any error or interrupt removes the part file and an existing OUTPUT stays
// as it was. The part file is created exclusively under a fresh name (OUTPUT's name, shortened
// where the file system needs it, a random tag and ".part"), so encodes to one OUTPUT never
// share one. The folder is held open from the start: the part file, the rename and the clean-up
// stay in the folder the encode started in, even if it is renamed meanwhile.
// An OUTPUT that is a character or block device or a FIFO is written in place instead.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class PartFile
{
public:
    explicit PartFile(const std::string& output); // throws Failure(ExitCode::Output)
    ~PartFile();                                  // removes the part file unless committed
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Whether OUTPUT is a device or FIFO, written in place.
    bool inPlace() const { return m_inPlace; }

    void append(std::span<const unsigned char> bytes);
    // Overwrites bytes already appended, e.g. a header that is known only at the end. A stream
    // that cannot seek keeps what it got.
    void overwrite(std::uint64_t offset, std::span<const unsigned char> bytes);
    // Drops what was appended after the first `size` bytes, for an encode that starts again;
    // false when those bytes have gone out to a stream already.
    bool rewind(std::uint64_t size);
    // Flushes to disk and renames the part file to OUTPUT. From then on the encode has
    // succeeded: signals are ignored.
    void commit();

private:
    void openInPlace(int fileType);
    void createPart();
    void flush();
    [[noreturn]] void fail(const std::string& what, int error) const;

    std::string m_output;
    std::string m_name; // OUTPUT's name in its folder
    std::string m_part; // the part file's name there; empty in place
    int m_folder = -1;  // OUTPUT's folder
    int m_fd = -1;
    bool m_inPlace = false;
    bool m_seekable = true;
    std::vector<unsigned char> m_buffer;
    std::uint64_t m_appended = 0; // bytes written by flush
    bool m_committed = false;
};
