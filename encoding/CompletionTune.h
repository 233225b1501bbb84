// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The four tones that announce the end of an encoding run.

// Plays them one after the other and returns when the last has ended (about 1.4 s). Blocks the
// caller, so the run plays it on a thread of its own. A tune asked for while another plays
// waits for that one to end.
void PlayCompletionTune();
