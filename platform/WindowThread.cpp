// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/WindowThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace {
// Written on the window thread only, under the lock; the window thread reads it freely.
std::mutex spanLock;
quint64 currentSpan = 1;
// 0: any thread but a TThread's body, whose calls belong to the span current when they ask.
thread_local quint64 boundSpan = 0;

struct Call
{
    std::mutex lock;
    std::condition_variable done;
    bool ran = false;
    std::exception_ptr failure;
};

[[noreturn]] void WaitForGood()
{
    std::mutex never;
    std::condition_variable nobody;
    std::unique_lock<std::mutex> hold(never);
    for (;;)
        nobody.wait(hold);
}
} // namespace

bool IsWindowThread()
{
    if (boundSpan != 0)
        return false;
    auto* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

void RunOnWindowThread(const std::function<void()>& fn)
{
    if (IsWindowThread()) {
        fn();
        return;
    }
    auto call = std::make_shared<Call>();
    bool ended = false;
    {
        // Held until the call is posted, so that no call is posted once the span has ended
        // (the application object may be gone soon after).
        std::lock_guard<std::mutex> hold(spanLock);
        const quint64 span = boundSpan != 0 ? boundSpan : currentSpan;
        ended = span != currentSpan;
        // Not a blocking queued connection: Qt releases its caller when the call is dropped
        // unrun, as at the end of the application.
        if (!ended)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [call, &fn, span] {
                    if (span != currentSpan)
                        return; // the caller waits for good
                    try {
                        fn();
                    } catch (...) {
                        call->failure = std::current_exception();
                    }
                    std::lock_guard<std::mutex> ready(call->lock);
                    call->ran = true;
                    call->done.notify_one();
                },
                Qt::QueuedConnection);
    }
    if (ended)
        WaitForGood();
    std::unique_lock<std::mutex> wait(call->lock);
    call->done.wait(wait, [&] { return call->ran; });
    if (call->failure)
        std::rethrow_exception(call->failure);
}

quint64 CurrentWindowThreadSpan()
{
    std::lock_guard<std::mutex> hold(spanLock);
    return currentSpan;
}

void BindThreadToWindowThreadSpan(quint64 span)
{
    boundSpan = span;
}

void EndWindowThreadSpan()
{
    std::lock_guard<std::mutex> hold(spanLock);
    ++currentSpan;
}
