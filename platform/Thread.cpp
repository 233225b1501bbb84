#include "platform/Thread.h"

#include "platform/Exception.h"
#include "platform/Messages.h"

void TThread::StartFreeOnTerminate()
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    start();
}

void TThread::run()
{
    try {
        Execute();
    } catch (const std::exception& e) {
        ReportException(e);
    } catch (...) {
        ShowMessage(QStringLiteral("Unknown error"));
    }
}
