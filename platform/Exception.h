// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The class library's exceptions: handlers throw them, the dispatcher reports them.

#include <QString>
#include <stdexcept>

class Exception : public std::runtime_error
{
public:
    explicit Exception(const QString& message)
        : std::runtime_error(message.toStdString()), Message(message)
    {}
    QString Message;
};

// A failed file operation; ErrorCode is the errno it failed with (0 when none applies).
class EInOutError : public Exception
{
public:
    EInOutError(const QString& message, int errorCode) : Exception(message), ErrorCode(errorCode) {}
    int ErrorCode;
};

// The application's standard report of an exception: a message window with its text.
void ReportException(const std::exception& e);
