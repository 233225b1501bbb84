// SPDX-License-Identifier: GPL-3.0-or-later
#include "UsableCores.h"

#include <sched.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace {

// The cores the quota of the cgroup at `path` (and its parents) allows, or `cores`.
int QuotaCores(const std::string& root, std::string path, int cores)
{
    // Walks from the group up to the root; `cores` only ever shrinks, so the tightest quota on the
    // way wins.
    for (;;) {
        std::ifstream file(root + path + "/cpu.max");
        std::string quota;
        long long period = 0;
        // A missing file or "max" sets no limit at this level, and the walk goes on.
        if (file >> quota >> period && quota != "max" && period > 0) {
            try {
                const long long q = std::stoll(quota);
                // Rounds up: quota 150000 over period 100000 gives 2 cores, and 50000 gives 1.
                if (q > 0)
                    cores = std::min<long long>(cores, std::max(1LL, (q + period - 1) / period));
            } catch (...) {
            }
        }
        if (path.empty() || path == "/")
            return cores;
        // "/a/b" becomes "/a", then "", which reads the cpu.max at `root` itself and ends the
        // loop.
        path.erase(path.find_last_of('/'));
    }
}

} // namespace

int QuotaCapped(int cores, const std::string& procCgroup, const std::string& root)
{
    // cgroup v2: the line "0::/path".
    std::ifstream cgroup(procCgroup);
    std::string line;
    while (std::getline(cgroup, line)) {
        if (line.rfind("0::", 0) == 0)
            return QuotaCores(root, line.substr(3), cores);
    }
    // No "0::" line, or an unreadable file: no cap.
    return cores;
}

int UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores =
        sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
    return QuotaCapped(cores, "/proc/self/cgroup", "/sys/fs/cgroup");
}
