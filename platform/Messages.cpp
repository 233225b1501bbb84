#include "platform/Messages.h"

#include "platform/WindowThread.h"

#include <QApplication>
#include <QMessageBox>

namespace {
MessageSink& sink()
{
    static MessageSink s;
    return s;
}
} // namespace

void SetMessageSink(MessageSink s)
{
    sink() = std::move(s);
}

void ShowMessage(const QString& text)
{
    RunOnWindowThread([&] {
        if (sink()) {
            sink()(text);
            return;
        }
        QString shown = text;
        shown.replace(QLatin1String("\n\r"), QLatin1String("\n"));
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), shown,
                        QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    });
}
