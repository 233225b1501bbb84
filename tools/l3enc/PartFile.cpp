// SPDX-License-Identifier: GPL-3.0-or-later
#include "PartFile.h"

#include "Failure.h"
#include "Interrupt.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// Gathers output bytes in a 64 KiB buffer and writes them either to a temporary file beside the
// target or straight into a device or FIFO. The constructor picks the route by the target's type.
// append, overwrite and rewind then share the buffer and the count of bytes already written, whose
// sum is the stream's length so far. commit has to come last, as it flushes, syncs, closes and
// renames; a destructor run without it unlinks the temporary file.
constexpr size_t kBufferSize = 1 << 16;
constexpr int kTagLength = 6;

// Letters and digits that make the part file's name unlikely to be anyone else's; O_EXCL makes
// sure it is not.
std::string RandomTag()
{
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kTagLength] = {};
    // GRND_NONBLOCK makes the call fail instead of waiting while the kernel's random pool is not
    // ready; clock and process id then seed the tag. A clash costs only another attempt in
    // createPart.
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
        timespec now = {};
        clock_gettime(CLOCK_REALTIME, &now);
        std::uint64_t seed = std::uint64_t(now.tv_nsec) ^ std::uint64_t(now.tv_sec) << 20 ^
                             std::uint64_t(getpid()) << 40;
        for (unsigned char& b : bytes) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            b = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::string tag;
    // The subtraction leaves out the terminating null, so a byte of 200 gives 200 % 62 = 14, the
    // letter O.
    for (unsigned char b : bytes)
        tag += kAlphabet[b % (sizeof kAlphabet - 1)];
    return tag;
}

// `name` cut to at most `length` bytes, not inside a UTF-8 sequence.
std::string Shortened(const std::string& name, size_t length)
{
    if (name.size() <= length)
        return name;
    size_t cut = length;
    // name[cut] is the first byte dropped; if it is a continuation byte, the cut splits a
    // character and moves back. With "aé" (61 C3 A9) and length 2, A9 moves the cut to 1, where C3
    // starts a character, leaving "a".
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut);
}

// Tells running out of descriptors or memory from other errors, so that fail can throw
// ResourceFailure and callers can tell the two apart.
bool IsResourceError(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM;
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
            openInPlace(int(st.st_mode & S_IFMT));
            return;
        }
    }
    // "a/b.mp3" splits into "a" and "b.mp3", "/b.mp3" into "/" and "b.mp3", and a bare "b.mp3"
    // belongs to ".".
    const auto slash = m_output.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : m_output.substr(0, slash);
    m_name = slash == std::string::npos ? m_output : m_output.substr(slash + 1);
    if (m_name.empty() || m_name == "." || m_name == "..")
        throw OutputFailure(m_output, "names a folder, not a file");
    m_folder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that may be written to but not listed still takes the part file.
    if (m_folder < 0 && errno == EACCES)
        m_folder = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        fail("cannot open its folder", errno);
    createPart();
    m_buffer.reserve(kBufferSize);
}

void PartFile::openInPlace(int fileType)
{
    m_inPlace = true;
    // Opening a FIFO waits for its reader; an interrupt meanwhile has nothing to remove.
    SetInterruptCleanup(-1, "", "l3enc: " + m_output + ": interrupted, output incomplete");
    m_fd = open(m_output.c_str(), O_WRONLY | O_CLOEXEC);
    if (m_fd < 0)
        fail("cannot open", errno);
    struct stat st = {};
    // The path may have been replaced since the constructor's stat, so the type is checked again
    // on the descriptor itself.
    if (fstat(m_fd, &st) != 0 || int(st.st_mode & S_IFMT) != fileType)
        throw OutputFailure(m_output, "changed while it was opened");
    // Seeking by zero moves nothing but fails on a FIFO; overwrite and rewind rely on the answer.
    m_seekable = lseek(m_fd, 0, SEEK_CUR) >= 0;
    m_buffer.reserve(kBufferSize);
}

void PartFile::createPart()
{
    const long nameMax = fpathconf(m_folder, _PC_NAME_MAX);
    const std::string suffixTail = ".part";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string suffix = "." + RandomTag() + suffixTail;
        // The suffix takes 12 bytes (dot, six tag characters, ".part"), so a limit of 255 leaves
        // 243 for the name. fpathconf gives -1 when it knows no limit.
        const size_t room = size_t(nameMax > 0 ? nameMax : 255) - suffix.size();
        const std::string name = Shortened(m_name, room) + suffix;
        // Held until the name is registered for clean-up, so an interrupt cannot fall between the
        // two and leave the new file behind.
        InterruptBlocker block;
        m_fd = openat(m_folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_part = name;
            SetInterruptCleanup(m_folder, m_part,
                                "l3enc: " + m_output +
                                    ": interrupted, nothing written (part file removed)");
            return;
        }
        if (errno != EEXIST)
            fail("cannot create a part file beside it", errno);
    }
    fail("cannot create a part file beside it", EEXIST);
}

PartFile::~PartFile()
{
    // commit has already closed m_fd and renamed the part file, so only the folder is left to
    // close.
    if (m_committed) {
        if (m_folder >= 0)
            close(m_folder);
        return;
    }
    InterruptBlocker block;
    if (m_fd >= 0)
        close(m_fd);
    if (!m_part.empty())
        unlinkat(m_folder, m_part.c_str(), 0);
    if (m_folder >= 0)
        close(m_folder);
    ClearInterruptCleanup();
}

void PartFile::fail(const std::string& what, int error) const
{
    std::string message = what + ": " + std::strerror(error);
    if (error == ENOENT)
        message += " (does the folder exist?)";
    if (IsResourceError(error))
        throw ResourceFailure(m_output, message);
    throw OutputFailure(m_output, message);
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
    const unsigned char* data = m_buffer.data();
    size_t left = m_buffer.size();
    while (left > 0) {
        const ssize_t n = write(m_fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 sets no errno, so it is reported as a full disk instead of being
        // retried forever.
        if (n <= 0)
            fail("cannot write", n < 0 ? errno : ENOSPC);
        data += n;
        left -= size_t(n);
    }
    // Writeback starts now, while the encode goes on, so the sync before the rename has little
    // left to wait for. Only a hint: a failure here is the final sync's to report.
    if (!m_buffer.empty() && !m_inPlace)
        sync_file_range(m_fd, off_t(m_appended), off_t(m_buffer.size()), SYNC_FILE_RANGE_WRITE);
    // Advanced only after the writeback hint, which needs the old value as the offset of the bytes
    // just written.
    m_appended += m_buffer.size();
    m_buffer.clear();
}

void PartFile::overwrite(std::uint64_t offset, std::span<const unsigned char> bytes)
{
    // The bytes to replace may still be in the buffer. pwrite leaves the file position alone, so
    // later appends go on at the end.
    flush();
    if (!m_seekable)
        return;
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

bool PartFile::rewind(std::uint64_t size)
{
    // The cut falls in the buffer or at its start, so the file stays untouched: with 65536
    // written, 1000 buffered and a size of 66000, the buffer keeps 464 bytes.
    if (m_appended <= size) {
        if (m_appended + m_buffer.size() > size)
            m_buffer.resize(size_t(size - m_appended));
        return true;
    }
    if (!m_seekable)
        return false;
    m_buffer.clear();
    if (!m_inPlace && ftruncate(m_fd, off_t(size)) != 0)
        fail("cannot write", errno);
    // ftruncate does not move the file position; without the seek the next write would leave a gap
    // of zeros.
    if (lseek(m_fd, off_t(size), SEEK_SET) < 0)
        fail("cannot write", errno);
    m_appended = size;
    return true;
}

void PartFile::commit()
{
    flush();
    if (m_inPlace) {
        // Devices and FIFOs that keep nothing cannot be synced; a device that fails to is a
        // write failure.
        if (fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
            fail("cannot write", errno);
    } else if (fsync(m_fd) != 0) {
        fail("cannot write", errno);
    }
    InterruptBlocker block;
    const int fd = m_fd;
    // Cleared before close, so that the destructor does not close the same number again if close
    // reports an error.
    m_fd = -1;
    if (close(fd) != 0 && errno != EINTR)
        fail("cannot write", errno);
    if (!m_inPlace && renameat(m_folder, m_part.c_str(), m_folder, m_name.c_str()) != 0) {
        // Saved first, because building the message may change errno. With m_committed still
        // false, the destructor removes the part file.
        const int error = errno;
        throw OutputFailure(m_output, std::string("cannot rename the part file to it: ") +
                                          std::strerror(error));
    }
    m_committed = true;
    ClearInterruptCleanup();
    IgnoreInterrupts();
    // The new entry reaches the disk, too; the encode has succeeded either way.
    if (m_folder >= 0)
        fsync(m_folder);
}
