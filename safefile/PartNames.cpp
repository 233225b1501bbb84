// SPDX-License-Identifier: GPL-3.0-or-later
#include "PartNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

namespace safefile {
namespace {

constexpr int kTagLength = 6;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Letters and digits that make the name unlikely to be anyone else's; O_EXCL (or linkat's
// refusal of an existing name) makes sure it is not.
std::string RandomTag()
{
    unsigned char bytes[kTagLength] = {};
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
    for (unsigned char b : bytes)
        tag += kAlphabet[b % (sizeof kAlphabet - 1)];
    return tag;
}

// The start of `name` kept in its part files' names.
std::string Stem(int folder, const std::string& name)
{
    const long nameMax = fpathconf(folder, _PC_NAME_MAX);
    const size_t room =
        size_t(nameMax > long(kPartSuffixLength) ? nameMax : 255) - kPartSuffixLength;
    if (name.size() <= room)
        return name;
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut);
}

bool IsPartOf(const char* entry, const std::string& stem)
{
    const size_t length = std::strlen(entry);
    if (length != stem.size() + kPartSuffixLength ||
        std::strncmp(entry, stem.data(), stem.size()) != 0)
        return false;
    const char* tail = entry + stem.size();
    if (tail[0] != '.' || std::strcmp(tail + 1 + kTagLength, ".part") != 0)
        return false;
    for (int i = 1; i <= kTagLength; ++i) {
        if (!std::strchr(kAlphabet, tail[i]) || tail[i] == 0)
            return false;
    }
    return true;
}

flock WholeFile(short type)
{
    flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

// Removes `entry` when no writer holds it: a read lock is refused while a writer's lock is held.
void RemoveIfAbandoned(int folder, const char* entry)
{
    const int fd = openat(folder, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat opened = {}, named = {};
    flock lock = WholeFile(F_RDLCK);
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && fcntl(fd, F_OFD_SETLK, &lock) == 0 &&
        fstatat(folder, entry, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino)
        unlinkat(folder, entry, 0);
    close(fd);
}

} // namespace

std::string PartName(int folder, const std::string& name)
{
    return Stem(folder, name) + "." + RandomTag() + ".part";
}

bool MarkInUse(int fd)
{
    flock lock = WholeFile(F_WRLCK);
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return true;
    return errno != EAGAIN && errno != EACCES;
}

void RemoveAbandonedParts(int folder, const std::string& name)
{
    const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return; // a folder that may be written but not listed
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return;
    }
    const std::string stem = Stem(folder, name);
    std::vector<std::string> parts;
    while (const dirent* entry = readdir(dir)) {
        if (IsPartOf(entry->d_name, stem))
            parts.emplace_back(entry->d_name);
    }
    closedir(dir);
    for (const std::string& part : parts)
        RemoveIfAbandoned(folder, part.c_str());
}

} // namespace safefile
