// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for an encoder, started by the tests. It records how it was started, then does
// what its environment asks, in this order:
//
//   FAKE_ENCODER_PLAN=path       first of all: in that file of lines "INPUT<TAB>NAME=VALUE ...",
//                                the line whose INPUT is argv[1] sets those variables, so that
//                                one run can give each input a behaviour of its own
//   FAKE_ENCODER_LOG=path        append one record (one write, so runs never interleave):
//                                "pid=P sid=S pgid=G tty=T ctty=C argc=N\n" and then argv[0] ..
//                                argv[N-1], each followed by a NUL byte. tty=1 when 0, 1 and 2
//                                are terminals; ctty=1 when /dev/tty opens. Read it with
//                                tests/helpers/FakeEncoderLog.h.
//   FAKE_ENCODER_PRINT=text      write text to stdout; \n \r \t \b \e \\ and \xHH stand for
//                                their bytes
//   FAKE_ENCODER_LINES=N         write N lines "line 1" .. "line N" to stdout
//   FAKE_ENCODER_LEAVE_WRITER=path  leave a child behind that ignores hang-ups (as nohup has
//                                it), writes its pid into that file and then writes to stdout
//                                without end, until a write fails
//   FAKE_ENCODER_WAIT_FILE=path  wait until that file exists (at most FAKE_ENCODER_WAIT_MS,
//                                default 60000, then go on)
//   FAKE_ENCODER_SLEEP_MS=ms     sleep
//   FAKE_ENCODER_TOUCH_ARG=i     create argv[i] as an empty file (an output file)
//   FAKE_ENCODER_DONE=path       append "done pid=P\n": the run got this far
//   FAKE_ENCODER_SIGNAL=n        die by signal n
//   FAKE_ENCODER_EXIT=code       exit code (default 0)
//
// Signals keep their default actions, so a hang-up ends it.

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char* Env(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

long EnvNumber(const char* name, long fallback)
{
    const char* value = Env(name);
    return value ? std::strtol(value, nullptr, 10) : fallback;
}

void WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

void Append(const char* path, const std::string& record)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path);
        std::exit(120);
    }
    WriteAll(fd, record);
    ::close(fd);
}

std::string Unescape(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p != '\\' || !p[1]) {
            out += *p;
            continue;
        }
        switch (*++p) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'b':
            out += '\b';
            break;
        case 'e':
            out += '\x1b';
            break;
        case 'x':
            if (std::isxdigit(static_cast<unsigned char>(p[1])) &&
                std::isxdigit(static_cast<unsigned char>(p[2]))) {
                out += char(std::strtol(std::string(p + 1, 2).c_str(), nullptr, 16));
                p += 2;
            } else {
                out += "\\x";
            }
            break;
        default:
            out += *p;
            break;
        }
    }
    return out;
}

void SleepMs(long ms)
{
    timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

bool HasTty()
{
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Sets the variables that the plan names for this input.
void FollowPlan(const char* path, const char* input)
{
    FILE* plan = std::fopen(path, "r");
    if (!plan) {
        std::perror(path);
        std::exit(120);
    }
    char* line = nullptr;
    size_t size = 0;
    ssize_t n;
    while ((n = ::getline(&line, &size, plan)) > 0) {
        std::string text(line, size_t(n));
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        const size_t tab = text.find('\t');
        if (tab == std::string::npos || text.compare(0, tab, input) != 0 ||
            tab != std::strlen(input))
            continue;
        size_t pos = tab + 1;
        while (pos < text.size()) {
            size_t end = text.find(' ', pos);
            if (end == std::string::npos)
                end = text.size();
            const std::string setting = text.substr(pos, end - pos);
            const size_t eq = setting.find('=');
            if (eq != std::string::npos)
                ::setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
            pos = end + 1;
        }
        break;
    }
    std::free(line);
    std::fclose(plan);
}
} // namespace

int main(int argc, char** argv)
{
    if (const char* plan = Env("FAKE_ENCODER_PLAN"); plan && argc > 1)
        FollowPlan(plan, argv[1]);
    if (const char* log = Env("FAKE_ENCODER_LOG")) {
        std::string record =
            "pid=" + std::to_string(::getpid()) + " sid=" + std::to_string(::getsid(0)) +
            " pgid=" + std::to_string(::getpgrp()) +
            " tty=" + (::isatty(0) && ::isatty(1) && ::isatty(2) ? "1" : "0") +
            " ctty=" + (HasTty() ? "1" : "0") + " argc=" + std::to_string(argc) + "\n";
        for (int i = 0; i < argc; ++i) {
            record += argv[i];
            record += '\0';
        }
        Append(log, record);
    }
    if (const char* text = Env("FAKE_ENCODER_PRINT"))
        WriteAll(1, Unescape(text));
    const long lines = EnvNumber("FAKE_ENCODER_LINES", 0);
    for (long i = 1; i <= lines; ++i)
        WriteAll(1, "line " + std::to_string(i) + "\n");
    if (const char* pidFile = Env("FAKE_ENCODER_LEAVE_WRITER")) {
        // Ignored before the fork: the hang-up at this program's end may come first.
        std::signal(SIGHUP, SIG_IGN);
        const pid_t child = ::fork();
        if (child != 0)
            std::signal(SIGHUP, SIG_DFL);
        if (child == 0) {
            Append(pidFile, std::to_string(::getpid()));
            const std::string chunk(64 * 1024, 'x');
            for (;;) {
                if (::write(1, chunk.data(), chunk.size()) < 0 && errno != EINTR)
                    ::_exit(0);
            }
        }
    }
    if (const char* file = Env("FAKE_ENCODER_WAIT_FILE")) {
        const long limit = EnvNumber("FAKE_ENCODER_WAIT_MS", 60000);
        struct stat st;
        for (long waited = 0; waited < limit && ::stat(file, &st) != 0; waited += 5)
            SleepMs(5);
    }
    if (const long ms = EnvNumber("FAKE_ENCODER_SLEEP_MS", 0); ms > 0)
        SleepMs(ms);
    if (const long i = EnvNumber("FAKE_ENCODER_TOUCH_ARG", -1); i >= 0 && i < argc) {
        const int fd = ::open(argv[i], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
    if (const char* done = Env("FAKE_ENCODER_DONE"))
        Append(done, "done pid=" + std::to_string(::getpid()) + "\n");
    if (const long sig = EnvNumber("FAKE_ENCODER_SIGNAL", 0); sig > 0) {
        std::signal(int(sig), SIG_DFL);
        ::raise(int(sig));
    }
    return int(EnvNumber("FAKE_ENCODER_EXIT", 0));
}
