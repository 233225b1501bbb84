// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// OUTPUT is written as OUTPUT.part and renamed only when complete; until then any error or
// interrupt removes the part file and an existing OUTPUT stays as it was.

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

    static std::string PartPath(const std::string& output) { return output + ".part"; }

    void append(std::span<const unsigned char> bytes);
    // Overwrites bytes already appended, e.g. a header that is known only at the end.
    void overwrite(std::uint64_t offset, std::span<const unsigned char> bytes);
    // Flushes to disk and renames the part file to OUTPUT.
    void commit();

private:
    void flush();
    [[noreturn]] void fail(const std::string& what, int error) const;

    std::string m_output;
    std::string m_part;
    int m_fd = -1;
    std::vector<unsigned char> m_buffer;
    std::uint64_t m_appended = 0; // bytes written by flush
    bool m_committed = false;
};
