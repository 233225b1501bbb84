// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Thread.h"

#include "platform/Events.h"
#include "platform/WindowThread.h"

void TThread::StartFreeOnTerminate()
{
    span = CurrentWindowThreadSpan();
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    start();
}

void TThread::run()
{
    BindThreadToWindowThreadSpan(span);
    // Reported like an exception that escapes a handler.
    DispatchEvent([this] { Execute(); });
}
