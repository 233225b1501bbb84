// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How many cores this process can use at once: its CPU affinity (taskset), capped by the CPU
// quota of its cgroup (cgroup v2 cpu.max, its own group's and every parent's).

#include <string>

int UsableCores();

// `cores` capped by the quota of the cgroup that `procCgroup` (as /proc/self/cgroup) names, under
// the cgroup v2 hierarchy mounted at `root`.
int QuotaCapped(int cores, const std::string& procCgroup, const std::string& root);
