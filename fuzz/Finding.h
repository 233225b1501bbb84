// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A broken promise found by a fuzz target. It is told through the sanitizer's report channel,
// which stays open when a run closes the target's own output (-close_fd_mask); the abort makes
// libFuzzer keep the input that caused it.

#include <sanitizer/common_interface_defs.h>

#include <cstdlib>
#include <string>

[[noreturn]] inline void Finding(const std::string& what)
{
    __sanitizer_report_error_summary(("finding: " + what).c_str());
    std::abort();
}
