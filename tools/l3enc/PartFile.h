// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// OUTPUT through the program's file replacement (safefile/Replacement.h): the encode is written
// to an unnamed file in OUTPUT's folder (or, where the file system has none, a part file beside
// OUTPUT that a later encode can tell is abandoned) and put in place only when complete and
// synced; until then any error or interrupt leaves an existing OUTPUT as it was. What OUTPUT
// is keeps: a symbolic link, its mode, owner and group, its other hard links (written in place
// once the encode is complete). A missing folder is made, with its parents. The folder is held
// open from the start: the file is put in place in the folder the encode started in, even if it
// is renamed meanwhile.
// An OUTPUT that is a character or block device or a FIFO is written in place instead.

#include <safefile/Replacement.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class PartFile
{
public:
    explicit PartFile(const std::string& output); // throws Failure(ExitCode::Output)
    ~PartFile();                                  // discards the encode unless committed
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Whether OUTPUT is a device or FIFO, written in place.
    bool inPlace() const { return m_stream; }

    void append(std::span<const unsigned char> bytes);
    // Overwrites bytes already appended, e.g. a header that is known only at the end. A stream
    // that cannot seek keeps what it got.
    void overwrite(std::uint64_t offset, std::span<const unsigned char> bytes);
    // Drops what was appended after the first `size` bytes, for an encode that starts again;
    // false when those bytes have gone out to a stream already.
    bool rewind(std::uint64_t size);
    // Syncs the encode and puts it in place as OUTPUT. From then on the encode has succeeded:
    // signals are ignored.
    void commit();

private:
    void openStream(int fileType);
    void flush();
    [[noreturn]] void fail(const std::string& what, int error) const;
    [[noreturn]] void fail(const safefile::Error& error) const;

    std::string m_output;
    std::unique_ptr<safefile::Replacement> m_file; // a regular OUTPUT
    int m_fd = -1;
    bool m_stream = false; // a device or FIFO
    bool m_seekable = true;
    std::vector<unsigned char> m_buffer;
    std::uint64_t m_appended = 0; // bytes written by flush
    bool m_committed = false;
};
