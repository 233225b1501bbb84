// SPDX-License-Identifier: GPL-3.0-or-later
#include "Replacement.h"

#include "PartNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace safefile {
namespace {

std::string StepText(Error::Step step)
{
    switch (step) {
    case Error::Step::Folder:
        return "cannot open its folder";
    case Error::Step::Target:
        return "cannot replace it";
    case Error::Step::Create:
        return "cannot create a part file beside it";
    case Error::Step::Write:
        return "cannot write";
    case Error::Step::Replace:
        return "cannot rename the part file to it";
    }
    return {};
}

// The file whose contents are replaced: the target of a symbolic link, so the link survives.
// A dangling link has no target to keep and is replaced by the file.
std::string Resolved(const std::string& path)
{
    struct stat st = {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return path;
    std::string target(resolved);
    std::free(resolved);
    return target;
}

// A folder that takes no new file: the contents go elsewhere and are copied in place.
bool Refused(int code)
{
    return code == EACCES || code == EPERM || code == EROFS;
}

bool CloseChecked(int& fd)
{
    const int closing = fd;
    fd = -1;
    return close(closing) == 0 || errno == EINTR;
}

} // namespace

Error::Error(Step step, int code)
    : std::runtime_error(StepText(step) + ": " + std::strerror(code)), m_step(step), m_code(code)
{}

bool WriteAll(int fd, const void* data, size_t size, off_t offset)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = offset < 0 ? write(fd, p, size) : pwrite(fd, p, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        p += n;
        size -= size_t(n);
        if (offset >= 0)
            offset += n;
    }
    return true;
}

Replacement::Replacement(const std::string& path) : m_target(Resolved(path))
{
    struct stat old = {};
    m_exists = stat(m_target.c_str(), &old) == 0;
    if (!m_exists && errno != ENOENT)
        throw Error(Error::Step::Target, errno);
    if (m_exists && S_ISDIR(old.st_mode))
        throw Error(Error::Step::Target, EISDIR);
    if (m_exists && !S_ISREG(old.st_mode))
        throw Error(Error::Step::Target, EINVAL);
    // A rename would get past a write-protected file; a protected file stays protected.
    if (m_exists && faccessat(AT_FDCWD, m_target.c_str(), W_OK, AT_EACCESS) != 0)
        throw Error(Error::Step::Target, errno);

    const auto slash = m_target.find_last_of('/');
    m_name = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
    if (m_name.empty() || m_name == "." || m_name == "..")
        throw Error(Error::Step::Target, EISDIR);
    openFolder(slash == std::string::npos ? "." : slash == 0 ? "/" : m_target.substr(0, slash));
    try {
        prepare(old);
    } catch (...) {
        release();
        throw;
    }
}

void Replacement::prepare(const struct stat& old)
{
    RemoveAbandonedParts(m_folder, m_name);

    // A rename would give each further hard link a copy of its own.
    m_inPlace = m_exists && old.st_nlink > 1;
    if (!stageUnnamed() && !stageNamed()) {
        const int refused = errno;
        if (!m_exists)
            throw Error(Error::Step::Create, refused);
        m_inPlace = true;
        stageElsewhere();
    }
    if (m_exists && !m_inPlace)
        keepAttributes(old);
    if (m_inPlace) {
        m_old = open(m_target.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (m_old < 0)
            throw Error(Error::Step::Target, errno);
    }
}

Replacement::~Replacement()
{
    release();
}

void Replacement::release()
{
    if (m_fd >= 0)
        close(m_fd);
    if (m_old >= 0)
        close(m_old);
    if (!m_committed && !m_part.empty())
        unlinkat(m_folder, m_part.c_str(), 0);
    if (m_folder >= 0)
        close(m_folder);
    m_fd = m_old = m_folder = -1;
    m_part.clear();
}

void Replacement::openFolder(const std::string& folder)
{
    m_folder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that may be written to but not listed still takes the new file.
    if (m_folder < 0 && errno == EACCES)
        m_folder = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        throw Error(Error::Step::Folder, errno);
}

// False, with errno set, where the file system has no unnamed files or the folder takes none.
bool Replacement::stageUnnamed()
{
    // 0666 lets the umask decide for a new file; an old file's mode is copied.
    m_fd = openat(m_folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (m_fd >= 0) {
        m_unnamed = true;
        return true;
    }
    // EISDIR: a kernel that predates O_TMPFILE; EOPNOTSUPP: a file system without it.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT ||
        Refused(errno))
        return false;
    throw Error(Error::Step::Create, errno);
}

// False, with errno set, where the folder takes no new file.
bool Replacement::stageNamed()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = PartName(m_folder, m_name);
        const int fd = openat(m_folder, name.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0 && Refused(errno))
            return false;
        if (fd < 0)
            throw Error(Error::Step::Create, errno);
        // Another replacement found the file before it was marked and is removing it.
        struct stat opened = {}, named = {};
        if (!MarkInUse(fd) || fstat(fd, &opened) != 0 ||
            fstatat(m_folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
            close(fd);
            continue;
        }
        m_fd = fd;
        m_part = name;
        return true;
    }
    throw Error(Error::Step::Create, EEXIST);
}

// An unnamed file in the temporary folder, for contents copied in place.
void Replacement::stageElsewhere()
{
    const char* env = std::getenv("TMPDIR");
    const std::string folder = env && *env == '/' ? env : "/tmp";
    m_fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd >= 0)
        return;
    std::string name = folder + "/wavquill-XXXXXX";
    m_fd = mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0)
        throw Error(Error::Step::Create, errno);
    unlink(name.c_str());
}

// Owner and group where allowed (root saving a user's file, a user keeping one of their
// groups); where not, the old file is written in place instead.
void Replacement::keepAttributes(const struct stat& old)
{
    if (fchown(m_fd, old.st_uid, old.st_gid) != 0) {
        struct stat mine = {};
        if (fstat(m_fd, &mine) != 0 || mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) {
            m_inPlace = true;
            return;
        }
    }
    if (fchmod(m_fd, old.st_mode & 07777) != 0)
        throw Error(Error::Step::Create, errno);
}

// Gives the complete, synced contents a part file's name. It is marked in use first, so the
// name is never taken for an abandoned one.
void Replacement::linkUnnamed()
{
    MarkInUse(m_fd);
    const std::string proc = "/proc/self/fd/" + std::to_string(m_fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = PartName(m_folder, m_name);
        int result = linkat(AT_FDCWD, proc.c_str(), m_folder, name.c_str(), AT_SYMLINK_FOLLOW);
        if (result != 0 && errno == ENOENT) // no /proc
            result = linkat(m_fd, "", m_folder, name.c_str(), AT_EMPTY_PATH);
        if (result == 0) {
            m_part = name;
            return;
        }
        if (errno != EEXIST)
            throw Error(Error::Step::Replace, errno);
    }
    throw Error(Error::Step::Replace, EEXIST);
}

// The file grows first, so a full disk or a file-size limit stops the copy before a byte of the
// old contents is overwritten.
void Replacement::copyInPlace()
{
    struct stat mine = {}, old = {};
    if (fstat(m_fd, &mine) != 0 || fstat(m_old, &old) != 0)
        throw Error(Error::Step::Write, errno);
    const off_t newSize = mine.st_size, oldSize = old.st_size;
    const auto copy = [this](off_t from, off_t to) {
        char buffer[65536];
        while (from < to) {
            const size_t want = size_t(std::min<off_t>(to - from, off_t(sizeof buffer)));
            const ssize_t n = pread(m_fd, buffer, want, from);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n == 0 ? (errno = EIO, false) : false;
            if (!WriteAll(m_old, buffer, size_t(n), from))
                return false;
            from += n;
        }
        return true;
    };
    if (newSize > oldSize && !copy(oldSize, newSize)) {
        const int error = errno;
        if (ftruncate(m_old, oldSize) != 0) {
            // The old contents are whole all the same; only the bytes after them remain.
        }
        throw Error(Error::Step::Write, error);
    }
    if (!copy(0, std::min(oldSize, newSize)))
        throw Error(Error::Step::Write, errno);
    if (newSize < oldSize && ftruncate(m_old, newSize) != 0)
        throw Error(Error::Step::Write, errno);
    if (fsync(m_old) != 0)
        throw Error(Error::Step::Write, errno);
    if (!CloseChecked(m_old))
        throw Error(Error::Step::Write, errno);
}

void Replacement::sync()
{
    if (fsync(m_fd) != 0)
        throw Error(Error::Step::Write, errno);
    m_synced = true;
}

void Replacement::commit()
{
    if (!m_synced)
        sync();
    if (m_inPlace) {
        copyInPlace();
        close(m_fd);
        m_fd = -1;
        m_committed = true;
        if (!m_part.empty())
            unlinkat(m_folder, m_part.c_str(), 0);
        m_part.clear();
        return;
    }
    if (m_unnamed)
        linkUnnamed();
    // The duplicate keeps the mark while the close is checked (NFS reports a write that did
    // not land there), until the rename.
    int marked = dup(m_fd);
    if (!CloseChecked(m_fd)) {
        const int error = errno;
        if (marked >= 0)
            close(marked);
        throw Error(Error::Step::Write, error);
    }
    if (renameat(m_folder, m_part.c_str(), m_folder, m_name.c_str()) != 0) {
        const int error = errno;
        if (marked >= 0)
            close(marked);
        throw Error(Error::Step::Replace, error);
    }
    m_committed = true;
    m_part.clear();
    if (marked >= 0)
        close(marked);
    // The new entry reaches the disk, too; the file is in place either way.
    fsync(m_folder);
}

} // namespace safefile
