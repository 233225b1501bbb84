// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Messages.h"

#include "platform/Application.h"
#include "platform/WindowThread.h"

#include <QApplication>
#include <QMessageBox>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {
MessageSink& sink()
{
    static MessageSink s;
    return s;
}

QString Shown(const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    return shown;
}

// Over the window the user works in, if it is one of ours: another window (a session's) may be
// freed while the message is open, and would take the message with it.
QWidget* Owner()
{
    if (auto* active = qobject_cast<TForm*>(QApplication::activeWindow()))
        return active;
    return Application ? Application->MainForm() : nullptr;
}
} // namespace

void SetMessageSink(MessageSink s)
{
    sink() = std::move(s);
}

void ShowMessage(const QString& text)
{
    if (IsWindowThread()) {
        if (sink()) {
            sink()(text);
            return;
        }
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), Shown(text),
                        QMessageBox::Ok, Owner());
        box.exec();
        return;
    }

    // From another thread the message is that thread's, as its own message queue would show
    // it: the caller waits, the windows stay usable. A modal message would keep the main
    // window from being closed until it is answered.
    struct Answer
    {
        std::mutex lock;
        std::condition_variable given;
        bool closed = false;
    };
    auto answer = std::make_shared<Answer>();
    bool shown = false;
    RunOnWindowThread([&] {
        if (sink()) {
            sink()(text);
            return;
        }
        auto* box = new QMessageBox(QMessageBox::NoIcon, QApplication::applicationName(),
                                    Shown(text), QMessageBox::Ok, Owner());
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Above a modal window that is open meanwhile, or it could not be answered until that
        // one has closed.
        box->setWindowModality(QApplication::activeModalWidget() ? Qt::ApplicationModal
                                                                 : Qt::NonModal);
        QObject::connect(box, &QDialog::finished, [answer] {
            std::lock_guard<std::mutex> hold(answer->lock);
            answer->closed = true;
            answer->given.notify_one();
        });
        box->show();
        shown = true;
    });
    if (!shown)
        return;
    // A message freed unanswered with its window at the end of the application leaves the
    // caller waiting for good, as any call of a thread after that end does.
    std::unique_lock<std::mutex> wait(answer->lock);
    answer->given.wait(wait, [&] { return answer->closed; });
}
