// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TThread: created running, frees itself once its body has returned. Its body belongs to the
// application it was created in (WindowThread.h).

#include <QThread>

class TThread : public QThread
{
    Q_OBJECT
public:
    // Creates a thread of class T and starts it at once.
    template <class T, class... Args> static T* CreateRunning(Args&&... args)
    {
        T* thread = new T(std::forward<Args>(args)...);
        thread->StartFreeOnTerminate();
        return thread;
    }

protected:
    TThread() = default;
    // The thread body.
    virtual void Execute() = 0;

private:
    void run() override;
    void StartFreeOnTerminate();

    quint64 span = 0;
};
