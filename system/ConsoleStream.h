// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a terminal shows of a program's output, as lines of text: UTF-8 decoded across reads,
// carriage return back to the start of the line (later text overwrites it), backspace one
// column back, tabs to the next multiple of 8, escape sequences consumed and not shown
// (erase-in-line is honoured, since progress lines use it), other control characters dropped.

#include <QByteArrayView>
#include <QString>
#include <QStringConverter>
#include <QStringList>

class ConsoleStream
{
public:
    // Lines longer than this are broken, so output without line ends stays bounded.
    static constexpr qsizetype MaxLineLength = 4096;

    // Takes the next bytes of output; returns the lines they completed, in order. The first of
    // them continues the line that was current before.
    QStringList Feed(QByteArrayView bytes);
    // The line being written, not yet ended.
    const QString& CurrentLine() const { return line; }

private:
    enum class State { Text, Escape, EscapeIntermediate, Csi, String, StringEscape };

    void Put(QChar c);
    void EndLine(QStringList& done);
    void EraseInLine();

    QStringDecoder decoder{QStringDecoder::Utf8};
    State state = State::Text;
    QString csiParameters;
    QString line;
    qsizetype column = 0;
};
