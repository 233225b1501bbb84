// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private temporary folder for one fuzz process: each input is written to a file in it, so the
// code under test reads a real file. The folder goes away when the run ends normally.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

class FuzzFolder
{
public:
    static FuzzFolder& Instance()
    {
        static FuzzFolder folder;
        return folder;
    }

    int Descriptor() const { return fd_; }
    std::string PathOf(const std::string& name) const { return path_ + '/' + name; }

    // Replaces the file `name` with the bytes; a failure here is the machine's, not a finding.
    void Write(const std::string& name, const std::uint8_t* data, size_t size)
    {
        names_.insert(name);
        const int out = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0)
            Fail("cannot create the input file");
        while (size > 0) {
            const ssize_t n = ::write(out, data, size);
            if (n <= 0)
                Fail("cannot write the input file");
            data += n;
            size -= size_t(n);
        }
        ::close(out);
    }

    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;

private:
    FuzzFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/wavquill-fuzz.XXXXXX";
        if (!::mkdtemp(path_.data()))
            Fail("cannot create a temporary folder");
        fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0)
            Fail("cannot open the temporary folder");
    }

    ~FuzzFolder()
    {
        for (const std::string& name : names_)
            ::unlinkat(fd_, name.c_str(), 0);
        ::close(fd_);
        ::rmdir(path_.c_str());
    }

    [[noreturn]] static void Fail(const char* what)
    {
        std::perror(what);
        std::abort();
    }

    std::string path_;
    int fd_ = -1;
    std::set<std::string> names_;
};
