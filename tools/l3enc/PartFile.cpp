// SPDX-License-Identifier: GPL-3.0-or-later
#include "PartFile.h"

#include "Failure.h"
#include "Interrupt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
constexpr size_t kBufferSize = 1 << 16;
}

PartFile::PartFile(const std::string& output) : m_output(output), m_part(PartPath(output))
{
    struct stat st = {};
    if (stat(m_output.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw OutputFailure(m_output, "is a directory");
    if (lstat(m_part.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            throw OutputFailure(m_part, "is in the way (a directory)");
        // A part file left by a killed run; never write through whatever it is.
        unlink(m_part.c_str());
    }
    {
        InterruptBlocker block;
        m_fd = open(m_part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0)
            fail("cannot create", errno);
        SetInterruptCleanup(m_part, "l3enc: " + m_output +
                                        ": interrupted, nothing written (part file removed)");
    }
    m_buffer.reserve(kBufferSize);
}

PartFile::~PartFile()
{
    if (m_committed)
        return;
    InterruptBlocker block;
    if (m_fd >= 0) {
        close(m_fd);
        unlink(m_part.c_str());
    }
    ClearInterruptCleanup();
}

void PartFile::fail(const std::string& what, int error) const
{
    std::string message = what + ": " + std::strerror(error);
    if (error == ENOENT)
        message += " (does the folder exist?)";
    throw OutputFailure(m_part, message);
}

void PartFile::append(std::span<const unsigned char> bytes)
{
    if (m_buffer.size() + bytes.size() > kBufferSize)
        flush();
    if (bytes.size() >= kBufferSize) {
        m_buffer.assign(bytes.begin(), bytes.end());
        flush();
        return;
    }
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

void PartFile::flush()
{
    const unsigned char* data = m_buffer.data();
    size_t left = m_buffer.size();
    while (left > 0) {
        const ssize_t n = write(m_fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("cannot write", n < 0 ? errno : ENOSPC);
        data += n;
        left -= size_t(n);
    }
    // Writeback starts now, while the encode goes on, so the sync before the rename has little
    // left to wait for. Only a hint: a failure here is the final sync's to report.
    if (!m_buffer.empty()) {
        sync_file_range(m_fd, off_t(m_appended), off_t(m_buffer.size()), SYNC_FILE_RANGE_WRITE);
        m_appended += m_buffer.size();
    }
    m_buffer.clear();
}

void PartFile::overwrite(std::uint64_t offset, std::span<const unsigned char> bytes)
{
    flush();
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            pwrite(m_fd, bytes.data() + done, bytes.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("cannot write", n < 0 ? errno : ENOSPC);
        done += size_t(n);
    }
}

void PartFile::commit()
{
    flush();
    if (fsync(m_fd) != 0)
        fail("cannot write", errno);
    const int fd = m_fd;
    m_fd = -1;
    if (close(fd) != 0) {
        const int error = errno;
        unlink(m_part.c_str());
        fail("cannot write", error);
    }
    InterruptBlocker block;
    if (rename(m_part.c_str(), m_output.c_str()) != 0) {
        const int error = errno;
        unlink(m_part.c_str());
        throw OutputFailure(m_output, std::string("cannot rename the part file to it: ") +
                                          std::strerror(error));
    }
    m_committed = true;
    ClearInterruptCleanup();
}
