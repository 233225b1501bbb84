// SPDX-License-Identifier: GPL-3.0-or-later
// Splitting a parameter text into arguments on any text: it never crashes, and quoting is its
// exact inverse. Every argument list it yields, quoted and joined again, splits back to itself,
// and two texts cut from the input, quoted and joined by a blank, split back into exactly those
// two.

#include "Finding.h"
#include "system/CommandLine.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace {

[[noreturn]] void Finding(const char* what, const QString& text)
{
    ::Finding(std::string(what) + ": [" + text.toStdString() + "]");
}

QString Quoted(const QStringList& args, const QString& blank)
{
    QStringList quoted;
    for (const QString& arg : args)
        quoted << QuoteParameter(arg);
    return quoted.join(blank);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    const QStringList args = SplitParameters(text);
    for (const QString& blank :
         {QStringLiteral(" "), QStringLiteral("\t"), QStringLiteral(" \t ")}) {
        const QString again = Quoted(args, blank);
        if (SplitParameters(again) != args)
            Finding("quoted arguments split differently", again);
    }

    // The first line break cuts the input into the two arguments.
    const qsizetype cut = text.indexOf(QLatin1Char('\n'));
    const QStringList pair{text.left(cut < 0 ? text.size() / 2 : cut),
                           text.mid(cut < 0 ? text.size() / 2 : cut + 1)};
    const QString joined = Quoted(pair, QStringLiteral(" "));
    if (SplitParameters(joined) != pair)
        Finding("a quoted pair split differently", joined);
    return 0;
}
