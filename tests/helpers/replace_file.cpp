// SPDX-License-Identifier: GPL-3.0-or-later
// The file replacement on its own, for the tests that preload faults into it:
//   replace_file PATH BYTES   replaces PATH by BYTES bytes of 'n', written 64 KiB at a time.
// Exit codes: 0 replaced, 3 failed (one line on stderr: the step and the system's error).

#include <safefile/Replacement.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: replace_file PATH BYTES\n", stderr);
        return 2;
    }
    const std::string path = argv[1];
    size_t left = std::strtoull(argv[2], nullptr, 10);
    try {
        safefile::Replacement file(path);
        const std::vector<char> chunk(65536, 'n');
        while (left > 0) {
            const size_t n = left < chunk.size() ? left : chunk.size();
            if (!safefile::WriteAll(file.fd(), chunk.data(), n))
                throw safefile::Error(safefile::Error::Step::Write, errno);
            left -= n;
        }
        file.commit();
    } catch (const safefile::Error& e) {
        std::fprintf(stderr, "replace_file: %s: %s\n", path.c_str(), e.what());
        return 3;
    }
    return 0;
}
