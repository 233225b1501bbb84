#include "platform/Thread.h"

#include "platform/Exception.h"
#include "platform/Messages.h"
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
    try {
        Execute();
    } catch (const std::exception& e) {
        ReportException(e);
    } catch (...) {
        ShowMessage(QStringLiteral("Unknown error"));
    }
}
