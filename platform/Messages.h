// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The modal message window.

#include <QString>
#include <functional>

// Shows text with an OK button and returns when it has been closed. Callable from any thread:
// the window is shown on the window thread while the caller waits. On the window thread it is
// modal; from another thread the windows stay usable meanwhile (the main window can be closed).
// "\n\r" separates two lines.
void ShowMessage(const QString& text);

// Tests: receive the texts (on the window thread) instead of showing them. An empty sink
// restores the real window. ShowMessage returns when the sink returns.
using MessageSink = std::function<void(const QString& text)>;
void SetMessageSink(MessageSink sink);
