// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Arguments that a shell or a careless quoting would change: each must reach a program as it is.

#include <QStringList>

inline const QStringList HostileArguments = {
    QString(),
    " ",
    "a b",
    "\"",
    "\"\"",
    "\\",
    "\\\\",
    "\\\"",
    "a\\",
    "\"a b\"\\",
    "$(touch pwned)",
    "`touch pwned`",
    "; touch pwned",
    "*",
    "-br",
    "--",
    "'single'",
    "tab\there",
    "new\nline",
    QString::fromUtf8("Gr\u00fc\u00dfe \u65e5\u672c/\u00e9t\u00e9.wav"),
    "/tmp/my dir/song (1) & more.wav",
};
