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
