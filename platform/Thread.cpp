#include "platform/Thread.h"

#include "platform/Events.h"

void TThread::StartFreeOnTerminate()
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    start();
}

void TThread::run()
{
    // Reported like an exception that escapes a handler.
    DispatchEvent([this] { Execute(); });
}
