// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/ConsoleStream.h"

QStringList ConsoleStream::Feed(QByteArrayView bytes)
{
    QStringList done;
    const QString text = decoder(bytes);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (state) {
        case State::Text:
            if (u == 0x1B) {
                state = State::Escape;
            } else if (u == u'\n' || u == 0x0B || u == 0x0C) {
                EndLine(done);
            } else if (u == u'\r') {
                column = 0;
            } else if (u == 0x08) {
                column = qMax<qsizetype>(0, column - 1);
            } else if (u == u'\t') {
                column = qMin(MaxLineLength, (column / 8 + 1) * 8);
            } else if (u < 0x20 || (u >= 0x7F && u < 0xA0)) {
                // other C0 and C1 controls: BEL, NUL, ... show nothing
            } else {
                if (column >= MaxLineLength)
                    EndLine(done);
                Put(c);
            }
            break;
        case State::Escape:
            if (u == u'[') {
                csiParameters.clear();
                state = State::Csi;
            } else if (u == u']' || u == u'P' || u == u'X' || u == u'^' || u == u'_') {
                state = State::String; // OSC, DCS, SOS, PM, APC: up to BEL or ESC backslash
            } else if (u >= 0x20 && u <= 0x2F) {
                state = State::EscapeIntermediate; // e.g. ESC ( B: charset selection
            } else if (u == 0x1B) {
                // ESC ESC: the second one starts afresh
            } else {
                state = State::Text; // a two-character sequence such as ESC 7 or ESC =
            }
            break;
        case State::EscapeIntermediate:
            if (u < 0x20 || u > 0x2F)
                state = State::Text;
            break;
        case State::Csi:
            if (u >= 0x40 && u <= 0x7E) {
                if (u == u'K')
                    EraseInLine();
                state = State::Text;
            } else if (u >= 0x20 && u <= 0x3F) {
                if (csiParameters.size() < 32)
                    csiParameters += c;
            } else if (u == 0x1B) {
                state = State::Escape;
            } else {
                state = State::Text; // malformed: drop it
            }
            break;
        case State::String:
            if (u == 0x07)
                state = State::Text;
            else if (u == 0x1B)
                state = State::StringEscape;
            break;
        case State::StringEscape:
            state = u == u'\\' ? State::Text : State::String;
            break;
        }
    }
    return done;
}

void ConsoleStream::Put(QChar c)
{
    // The cursor may stand beyond the text (after a tab or an erase): blanks fill the gap.
    if (column < line.size()) {
        line[column] = c;
    } else {
        line += QString(column - line.size(), u' ');
        line += c;
    }
    ++column;
}

void ConsoleStream::EndLine(QStringList& done)
{
    done << line;
    line.clear();
    column = 0;
}

void ConsoleStream::EraseInLine()
{
    if (csiParameters.isEmpty() || csiParameters == u"0") {
        line.truncate(column);
    } else if (csiParameters == u"1") {
        if (column + 1 >= line.size())
            line.clear();
        else
            line.replace(0, column + 1, QString(column + 1, u' '));
    } else if (csiParameters == u"2") {
        line.clear();
    }
}
