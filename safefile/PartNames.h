// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The names of part files: "NAME.XXXXXX.part", NAME shortened at a whole UTF-8 character where
// the folder's limit on a name needs it, and the removal of those that no live writer holds.

#include <string>

namespace safefile {

// The length of ".XXXXXX.part".
constexpr size_t kPartSuffixLength = 12;

// A fresh part file name for `name` in `folder`.
std::string PartName(int folder, const std::string& name);

// Takes the lock that marks a part file as being written, without waiting: false when another
// holds it. Where the file system keeps no locks, the file stays unmarked and this is true.
bool MarkInUse(int fd);

// Removes the part files of `name` in `folder` that no writer holds: those of processes that
// were killed. A part file that cannot be checked (no read access, no locks) stays.
void RemoveAbandonedParts(int folder, const std::string& name);

} // namespace safefile
