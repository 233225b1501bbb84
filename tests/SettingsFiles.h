// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading and writing Wavquill.ini in the current folder, for tests.

#include "settings/SettingsFile.h"

#include <QFile>
#include <QtTest>

inline QByteArray FileBytes()
{
    QFile f(QString::fromLatin1(SettingsFileName));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
}

inline void PutFile(const QByteArray& bytes)
{
    QFile f(QString::fromLatin1(SettingsFileName));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Settings for a run with the bundled l3enc into `outFolder`: in a window, in the background,
// no tune.
inline QByteArray RunSettingsFile(const QString& outFolder)
{
    return "l3enc.exe\r\n\r\n\r\n\r\n" + outFolder.toUtf8() + "\r\n\r\nW\r\nB\r\nN\r\n0\r\n";
}
