#pragma once
// Work that must happen on the window thread, whoever asks for it.

#include <functional>

// True on the thread that runs the message loop (or when there is no application yet).
bool IsWindowThread();

// Runs fn on the window thread and returns when it has run; directly when already there.
// An exception thrown by fn is rethrown to the caller.
void RunOnWindowThread(const std::function<void()>& fn);
