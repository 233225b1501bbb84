// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Work that must happen on the window thread, whoever asks for it.
//
// That work belongs to the application that is running (TApplication). When it ends, its
// windows are freed; work that its threads ask for from then on is never carried out, and the
// threads that ask wait for good, since the process is ending. A thread that returned from such
// a call could otherwise go on with windows that are gone.

#include <QtGlobal>
#include <functional>

// True on the thread that runs the message loop (or when there is no application yet); never in
// the body of a TThread.
bool IsWindowThread();

// Runs fn on the window thread and returns when it has run; directly when already there.
// An exception thrown by fn is rethrown to the caller.
void RunOnWindowThread(const std::function<void()>& fn);

// The application's span of work: TThread binds its body to the span it was created in.
quint64 CurrentWindowThreadSpan();
void BindThreadToWindowThreadSpan(quint64 span);

// Called on the window thread by the application when it ends, before its windows are freed.
void EndWindowThreadSpan();
