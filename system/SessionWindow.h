// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The console view of one session: the program's terminal output in a monospace text view.

#include "system/ConsoleStream.h"

#include <QPlainTextEdit>

class SessionWindow : public QPlainTextEdit
{
    Q_OBJECT
public:
    // Lines kept; older ones scroll away, so a chatty program cannot fill the memory.
    static constexpr int ScrollBackLines = 5000;

    explicit SessionWindow(const QString& title);

    // Shows the window full screen or as a normal 80 x 25 console at place; in the background it
    // takes no focus and stays behind the active window, in the foreground it is raised and
    // activated.
    void ShowSession(bool fullScreen, bool background, QPoint place);
    // Takes the next bytes the program wrote to its terminal.
    void Feed(QByteArrayView bytes);
    // After the program has gone: ends the output with the line that says how, and shows the
    // window as a normal console (not full screen), where it stays until closed.
    void ShowEnd(const QString& line);
    QString Text() const { return toPlainText(); }

signals:
    // The window is closing, by the user or because its program has ended.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ResizeToConsole();

    ConsoleStream stream;
};
