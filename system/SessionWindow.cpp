// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/SessionWindow.h"

#include "system/BringToFront.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTextBlock>

SessionWindow::SessionWindow(const QString& title) : QPlainTextEdit(nullptr)
{
    setWindowTitle(title);
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setMaximumBlockCount(ScrollBackLines);
    QFont console = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFontMetrics metrics(console);
    if (metrics.horizontalAdvance(u'i') != metrics.horizontalAdvance(u'M')) {
        // Some platforms (the headless one among them) answer with their proportional font.
        console.setFamily(QStringLiteral("monospace"));
        console.setStyleHint(QFont::TypeWriter);
        console.setFixedPitch(true);
    }
    setFont(console);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::black);
    colours.setColor(QPalette::Text, QColor(0xC0, 0xC0, 0xC0));
    setPalette(colours);
    // Only the main window decides when the program ends.
    setAttribute(Qt::WA_QuitOnClose, false);
}

void SessionWindow::ResizeToConsole()
{
    const QFontMetrics metrics(font());
    const int frame = 2 * frameWidth() + 2 * int(document()->documentMargin());
    resize(metrics.horizontalAdvance(QString(80, u'M')) + frame +
               verticalScrollBar()->sizeHint().width(),
           metrics.lineSpacing() * 25 + frame);
}

void SessionWindow::ShowSession(bool fullScreen, bool background, QPoint place)
{
    setAttribute(Qt::WA_ShowWithoutActivating, background);
    // Placed before it is shown, so that the window manager takes the place as asked for; also
    // the normal size and place of a full-screen window, should it be kept after a failure.
    ResizeToConsole();
    move(place);
    if (fullScreen)
        showFullScreen();
    else
        showNormal();
    if (background) {
        // The headless platform cannot restack and says so on every call.
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            lower();
    } else {
        BringToFront(this);
    }
}

void SessionWindow::Feed(QByteArrayView bytes)
{
    QStringList done = stream.Feed(bytes);
    const QString& current = stream.CurrentLine();
    // One edit per read: the last block is the current line; completed lines replace it and
    // the new current line follows them.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    if (done.isEmpty() && cursor.selectedText() == current)
        return;
    if (done.size() > ScrollBackLines)
        done.erase(done.begin(), done.end() - ScrollBackLines);
    QScrollBar* bar = verticalScrollBar();
    const bool atBottom = bar->value() == bar->maximum();
    done << current;
    cursor.insertText(done.join(u'\n'));
    if (atBottom)
        bar->setValue(bar->maximum());
}

void SessionWindow::ShowEnd(const QString& line)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // A line the program left unfinished stays as it is; the end goes below it.
    if (!cursor.block().text().isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
    // A full-screen window would cover the main window, which goes on with the run.
    if (isFullScreen())
        showNormal();
}

void SessionWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    emit Closed();
}
