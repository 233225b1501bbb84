// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/FramePlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {
// A window manager frames a window once it has been mapped, and tells the frame's size
// (_NET_FRAME_EXTENTS) when it likes; the client need not move for it, so no event need come.
// The placer looks for the frame at the window's events and for a short time after the showing.
class FramePlacer : public QObject
{
public:
    FramePlacer(QWidget* window, FramePlacement where, bool waitForShow)
        : QObject(window), window(window), where(std::move(where)), waitForShow(waitForShow)
    {
        window->installEventFilter(this);
        look.setInterval(20);
        connect(&look, &QTimer::timeout, this, [this] {
            if (!LookForFrame() && ++looks * look.interval() > 5000)
                deleteLater(); // no frame: the client stays where it stands
        });
    }
    // Places the window; false while its frame is not known.
    bool Place()
    {
        QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return true;
        const QMargins margins = Margins();
        const bool known = !margins.isNull();
        const QRect client = window->geometry();
        const QRect frame = client.marginsAdded(margins);
        const QPoint topLeft = where(screen->geometry(), frame, known);
        if (known) {
            window->setGeometry(
                QRect(topLeft + QPoint(margins.left(), margins.top()), client.size()));
        } else {
            window->move(topLeft);
            look.start();
        }
        return known;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (waitForShow) {
            if (event->type() == QEvent::Show) {
                waitForShow = false;
                if (Place())
                    deleteLater();
            }
        } else if (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                   event->type() == QEvent::WindowActivate) {
            LookForFrame();
        }
        return false;
    }

private:
    QMargins Margins() const
    {
        // Asked of the window system: the widget's own copy is updated only when it moves.
        const QWindow* handle = window->windowHandle();
        return handle && window->isVisible() ? handle->frameMargins() : QMargins();
    }
    bool LookForFrame()
    {
        if (done || Margins().isNull())
            return false;
        done = true;
        look.stop();
        Place();
        deleteLater();
        return true;
    }

    QWidget* window;
    FramePlacement where;
    bool waitForShow;
    bool done = false;
    QTimer look;
    int looks = 0;
};
} // namespace

void PlaceByFrame(QWidget* window, FramePlacement where)
{
    auto* placer = new FramePlacer(window, std::move(where), false);
    if (placer->Place())
        delete placer; // framed already
}

void PlaceByFrameWhenShown(QWidget* window, FramePlacement where)
{
    new FramePlacer(window, std::move(where), true);
}
