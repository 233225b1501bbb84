// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into l3enc by the fault tests (LD_PRELOAD). What it does is chosen by environment
// variables; without them it only passes every call on.
//   L3ENC_FAULT_SYNC=EIO           fsync and fdatasync fail with EIO
//   L3ENC_FAULT_CLOSE=EIO          closing a part file (a name ending in ".part") closes it and
//                                  fails with EIO, as NFS reports a write that did not land
//   L3ENC_FAULT_LOG=FILE           appends "sync PATH" and "rename FROM TO" lines, in call order
//   L3ENC_FAULT_STOP=write|sync    the process stops itself (SIGSTOP) at the first write to a part
//                                  file, or at the first sync of one, before making the call
//   L3ENC_FAULT_SIGNAL_AT_SYNC=N   the process sends itself signal N at the first sync of a part
//                                  file, before making the call
//   L3ENC_FAULT_SIGNAL_AFTER_RENAME=N
//                                  the process sends itself signal N just after a rename of a
//                                  part file succeeded

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename F> F Next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

const char* Setting(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

std::string PathOf(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

std::string PathAt(int folder, const char* name)
{
    if (name[0] == '/' || folder == AT_FDCWD)
        return name;
    return PathOf(folder) + "/" + name;
}

bool IsPart(const std::string& path)
{
    return path.size() > 5 && path.compare(path.size() - 5, 5, ".part") == 0;
}

void Log(const std::string& line)
{
    const char* file = Setting("L3ENC_FAULT_LOG");
    if (!file)
        return;
    static auto realWrite = Next<ssize_t (*)(int, const void*, size_t)>("write");
    static auto realClose = Next<int (*)(int)>("close");
    const int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    if (realWrite(fd, text.data(), text.size()) != ssize_t(text.size()))
        std::fputs("l3enc_faults: the log is incomplete\n", stderr);
    realClose(fd);
}

void StopAt(const char* moment)
{
    static bool stopped = false;
    const char* stop = Setting("L3ENC_FAULT_STOP");
    if (stopped || !stop || std::strcmp(stop, moment) != 0)
        return;
    stopped = true;
    kill(getpid(), SIGSTOP);
}

void SignalAt(const char* variable)
{
    if (const char* number = Setting(variable))
        kill(getpid(), std::atoi(number));
}

int Sync(int fd, const char* name)
{
    const std::string path = PathOf(fd);
    if (IsPart(path)) {
        StopAt("sync");
        SignalAt("L3ENC_FAULT_SIGNAL_AT_SYNC");
    }
    Log("sync " + path);
    if (const char* fault = Setting("L3ENC_FAULT_SYNC"); fault && std::strcmp(fault, "EIO") == 0) {
        errno = EIO;
        return -1;
    }
    static auto real = Next<int (*)(int)>(name);
    return real(fd);
}

int Renamed(int result, const std::string& from, const std::string& to)
{
    const int error = errno;
    Log("rename " + from + " " + to + (result == 0 ? "" : " failed"));
    if (result == 0 && IsPart(from))
        SignalAt("L3ENC_FAULT_SIGNAL_AFTER_RENAME");
    errno = error;
    return result;
}

} // namespace

extern "C" {

int fsync(int fd)
{
    return Sync(fd, "fsync");
}

int fdatasync(int fd)
{
    return Sync(fd, "fdatasync");
}

ssize_t write(int fd, const void* data, size_t size)
{
    if (Setting("L3ENC_FAULT_STOP") && IsPart(PathOf(fd)))
        StopAt("write");
    static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
    return real(fd, data, size);
}

int close(int fd)
{
    static auto real = Next<int (*)(int)>("close");
    const bool fail = Setting("L3ENC_FAULT_CLOSE") && IsPart(PathOf(fd));
    const int result = real(fd);
    if (fail && result == 0) {
        errno = EIO;
        return -1;
    }
    return result;
}

int rename(const char* from, const char* to)
{
    static auto real = Next<int (*)(const char*, const char*)>("rename");
    const std::string a = PathAt(AT_FDCWD, from), b = PathAt(AT_FDCWD, to);
    return Renamed(real(from, to), a, b);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    const std::string a = PathAt(fromFolder, from), b = PathAt(toFolder, to);
    static auto real = Next<int (*)(int, const char*, int, const char*)>("renameat");
    return Renamed(real(fromFolder, from, toFolder, to), a, b);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags)
{
    const std::string a = PathAt(fromFolder, from), b = PathAt(toFolder, to);
    static auto real = Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return Renamed(real(fromFolder, from, toFolder, to, flags), a, b);
}
}
