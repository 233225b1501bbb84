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

// Tells running out of descriptors or memory from other errors, so that fail can throw
// ResourceFailure and callers can tell the two apart.
bool IsResourceError(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Makes `folder` and its missing parents, their mode from the umask; 0 or the error.
int MakeFolders(const std::string& folder)
{
    struct stat st = {};
    if (stat(folder.c_str(), &st) == 0)
        return 0; // there: whether it is a folder, the replacement finds out
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string prefix = folder.substr(0, end);
        if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            return errno;
        if (end == std::string::npos)
            return 0;
    }
}

} // namespace

PartFile::PartFile(const std::string& output) : m_output(output)
{
    struct stat st = {};
    if (stat(m_output.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            throw OutputFailure(m_output, "is a directory");
        if (S_ISSOCK(st.st_mode))
            throw OutputFailure(m_output, "is a socket, not a file");
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode)) {
            openStream(int(st.st_mode & S_IFMT));
            return;
        }
    }
    const auto slash = m_output.find_last_of('/');
    const std::string name = slash == std::string::npos ? m_output : m_output.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        throw OutputFailure(m_output, "names a folder, not a file");
    const std::string folder = FolderOf(m_output);
    if (const int error = MakeFolders(folder))
        fail("cannot make its folder " + folder, error);

    InterruptBlocker block;
    try {
        m_file = std::make_unique<safefile::Replacement>(m_output);
    } catch (const safefile::Error& e) {
        fail(e);
    }
    m_fd = m_file->fd();
    const std::string& part = m_file->partName();
    SetInterruptCleanup(m_file->folder(), part,
                        "l3enc: " + m_output + ": interrupted, nothing written" +
                            (part.empty() ? "" : " (part file removed)"));
    m_buffer.reserve(kBufferSize);
}

void PartFile::openStream(int fileType)
{
    m_stream = true;
    // Opening a FIFO waits for its reader; an interrupt meanwhile has nothing to remove.
    SetInterruptCleanup(-1, "", "l3enc: " + m_output + ": interrupted, output incomplete");
    m_fd = open(m_output.c_str(), O_WRONLY | O_CLOEXEC);
    if (m_fd < 0)
        fail("cannot open", errno);
    struct stat st = {};
    if (fstat(m_fd, &st) != 0 || int(st.st_mode & S_IFMT) != fileType)
        throw OutputFailure(m_output, "changed while it was opened");
    m_seekable = lseek(m_fd, 0, SEEK_CUR) >= 0;
    m_buffer.reserve(kBufferSize);
}

PartFile::~PartFile()
{
    if (m_committed)
        return;
    InterruptBlocker block;
    if (m_stream && m_fd >= 0)
        close(m_fd);
    m_file.reset();
    ClearInterruptCleanup();
}

void PartFile::fail(const std::string& what, int error) const
{
    const std::string message = what + ": " + std::strerror(error);
    if (IsResourceError(error))
        throw ResourceFailure(m_output, message);
    throw OutputFailure(m_output, message);
}

void PartFile::fail(const safefile::Error& error) const
{
    if (IsResourceError(error.code()))
        throw ResourceFailure(m_output, error.what());
    throw OutputFailure(m_output, error.what());
}

void PartFile::append(std::span<const unsigned char> bytes)
{
    // Flushing first keeps the bytes in order: with 60000 buffered, 6000 more would pass 65536, so
    // the 60000 go out and the 6000 start a new buffer.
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
    if (!safefile::WriteAll(m_fd, m_buffer.data(), m_buffer.size()))
        fail("cannot write", errno);
    // Writeback starts now, while the encode goes on, so the sync before the file is put in
    // place has little left to wait for. Only a hint: a failure here is the final sync's.
    if (!m_buffer.empty() && !m_stream)
        sync_file_range(m_fd, off_t(m_appended), off_t(m_buffer.size()), SYNC_FILE_RANGE_WRITE);
    m_appended += m_buffer.size();
    m_buffer.clear();
}

void PartFile::overwrite(std::uint64_t offset, std::span<const unsigned char> bytes)
{
    flush();
    if (!m_seekable)
        return;
    if (!safefile::WriteAll(m_fd, bytes.data(), bytes.size(), off_t(offset)))
        fail("cannot write", errno);
}

bool PartFile::rewind(std::uint64_t size)
{
    if (m_appended <= size) {
        if (m_appended + m_buffer.size() > size)
            m_buffer.resize(size_t(size - m_appended));
        return true;
    }
    if (!m_seekable)
        return false;
    m_buffer.clear();
    if (!m_stream && ftruncate(m_fd, off_t(size)) != 0)
        fail("cannot write", errno);
    if (lseek(m_fd, off_t(size), SEEK_SET) < 0)
        fail("cannot write", errno);
    m_appended = size;
    return true;
}

void PartFile::commit()
{
    flush();
    if (m_stream) {
        // Devices and FIFOs that keep nothing cannot be synced; a device that fails to is a
        // write failure.
        if (fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
            fail("cannot write", errno);
        InterruptBlocker block;
        const int fd = m_fd;
        m_fd = -1;
        if (close(fd) != 0 && errno != EINTR)
            fail("cannot write", errno);
    } else {
        // Synced while an interrupt still discards the encode; then put in place with the
        // signals held, until they are ignored.
        try {
            m_file->sync();
        } catch (const safefile::Error& e) {
            fail(e);
        }
    }
    InterruptBlocker block;
    if (!m_stream) {
        try {
            m_file->commit();
        } catch (const safefile::Error& e) {
            fail(e);
        }
    }
    m_committed = true;
    ClearInterruptCleanup();
    IgnoreInterrupts();
}
