// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Replaces a regular file's contents so that whatever ends the process, the file is the old one
// or the whole new one, synced, and nothing is left beside it:
// - the new contents go to an unnamed file in the target's folder (O_TMPFILE), given a name only
//   when complete and synced, and renamed over the target; where the file system has no
//   O_TMPFILE, to a part file there ("NAME.XXXXXX.part", created with O_EXCL) that holds an
//   open-file-description lock while its writer lives, so the next replacement of NAME can tell
//   an abandoned one (no lock) and removes it;
// - a symbolic link stays a link: its target is replaced (a dangling link is replaced itself);
// - the replaced file keeps its mode, owner and group; where the owner or group cannot be kept,
//   where the file has other hard links, or where its folder takes no new file, the complete new
//   contents are copied over the old ones in the same file instead (grown first, so a full disk
//   stops the copy before a byte of the old contents is overwritten);
// - a file the process may not write is not replaced.
// No call waits for a lock: every lock is taken without waiting, and one that is held means
// "in use" (a part file of a writer that lives), never a wait.

#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace safefile {

class Error : public std::runtime_error
{
public:
    enum class Step {
        Folder,  // the target's folder could not be opened
        Target,  // the target is no regular file, or may not be written
        Create,  // no file for the new contents could be made
        Write,   // writing, syncing or closing the new contents failed
        Replace, // the new contents could not be put in place
    };
    Error(Step step, int code);
    Step step() const { return m_step; }
    int code() const { return m_code; }

private:
    Step m_step;
    int m_code;
};

class Replacement
{
public:
    // Prepares the replacement of `path` and removes the part files that earlier replacements
    // of it left. Throws Error.
    explicit Replacement(const std::string& path);
    // Discards the new contents unless committed.
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Where the new contents are written (read and write, positioned at 0).
    int fd() const { return m_fd; }
    // The folder and name of the part file, for a signal handler that removes it; the name is
    // empty while the new contents have none (an unnamed file), so nothing is left to remove.
    int folder() const { return m_folder; }
    const std::string& partName() const { return m_part; }
    // Syncs the new contents (throws Error); commit() does so, too, unless this did.
    void sync();
    // Syncs the new contents and puts them in place, then syncs the folder. Throws Error; the
    // old file is then as it was, or (in place, a copy that failed half-way) holds its old size.
    void commit();

private:
    void openFolder(const std::string& folder);
    void prepare(const struct stat& old);
    void release();
    bool stageUnnamed();
    bool stageNamed();
    void stageElsewhere();
    void keepAttributes(const struct stat& old);
    void linkUnnamed();
    void copyInPlace();

    std::string m_target; // the file replaced, symbolic links resolved
    std::string m_name;   // its name in its folder
    std::string m_part;   // the part file's name there; empty while unnamed
    int m_folder = -1;
    int m_fd = -1;
    int m_old = -1; // the old file, open for writing, when replaced in place
    bool m_exists = false;
    bool m_inPlace = false;
    bool m_unnamed = false;
    bool m_synced = false;
    bool m_committed = false;
};

// Writes all of `size` bytes at `offset` (pwrite), or appends them when offset is -1; false
// with errno set when a write fails (ENOSPC when nothing could be written).
bool WriteAll(int fd, const void* data, size_t size, off_t offset = -1);

} // namespace safefile
