// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Placing a top-level window by its frame, the window manager's border around it, which the
// window manager tells only once the window is mapped.

#include <QPoint>
#include <QRect>
#include <functional>

class QWidget;

// Where a top-level window's frame goes: its top-left corner, from the screen's rectangle and the
// frame's present rectangle. frameKnown is false while the window manager has not framed the
// window; the rectangle is then the client area's.
using FramePlacement =
    std::function<QPoint(const QRect& screen, const QRect& frame, bool frameKnown)>;

// Places window now, and once more when its frame becomes known: a window manager frames a
// window only once it is mapped, so the first placement cannot count it. Without a window
// manager's frame the client area stands where the frame would. Call it when the window is
// about to be shown. (A Wayland compositor places windows itself; there it changes nothing.)
void PlaceByFrame(QWidget* window, FramePlacement where);
// The same at the window's next showing, after Qt has chosen its own place (a dialog's).
void PlaceByFrameWhenShown(QWidget* window, FramePlacement where);
