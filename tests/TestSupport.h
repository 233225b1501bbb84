// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared by every test program: a Qt warning fails the test that caused it.

#include <QRegularExpression>
#include <QtTest>

inline void FailOnAnyWarning()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}
