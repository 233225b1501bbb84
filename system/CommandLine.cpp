// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/CommandLine.h"

#include <algorithm>

namespace {
// Shared by both directions, so QuoteParameter quotes whatever SplitParameters would split at.
bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}
} // namespace

QStringList SplitParameters(const QString& text)
{
    QStringList args;
    QString current;
    // Kept apart from current, which is still empty after "" although an argument has begun.
    bool inArg = false;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
            // Takes both characters, so an escaped quote cannot close the part; at the end of the
            // text next is null and a backslash stays literal.
            if (c == u'\\' && (next == u'"' || next == u'\\')) {
                current += next;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (IsBlank(c)) {
            if (inArg)
                args << current;
            current.clear();
            inArg = false;
        } else {
            inArg = true;
            if (c == u'"')
                quoted = true;
            else
                current += c;
        }
    }
    // An unclosed quote runs to the end of the text.
    if (inArg)
        args << current;
    return args;
}

QString QuoteParameter(const QString& arg)
{
    // Backslashes alone need no quotes, being literal outside them: a\b passes unchanged. An empty
    // argument would vanish unquoted.
    const bool plain = !arg.isEmpty() && std::none_of(arg.begin(), arg.end(), [](QChar c) {
        return IsBlank(c) || c == u'"';
    });
    if (plain)
        return arg;
    QString quoted;
    quoted.reserve(arg.size() + 2);
    quoted += u'"';
    for (QChar c : arg) {
        if (c == u'"' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}
