// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ExtCtrls.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QPainter>
#include <QShortcut>

#include <algorithm>

void TBevel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int r = width() - 1;
    const int b = height() - 1;
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawLine(r, 0, r, b);
    p.drawLine(0, b, r, b);
    p.setPen(Qt::white);
    p.drawLine(0, 0, r, 0);
    p.drawLine(0, 0, 0, b);
}

TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    connect(this, &QSlider::valueChanged, this, &TTrackBar::OnChange);
}

void TTrackBar::paintEvent(QPaintEvent* event)
{
    QSlider::paintEvent(event);
    // The style marks the focus on the thumb alone, if at all. The mark goes round the part that
    // shows: the bar may reach beyond its parent's edge.
    DrawFocusMark(this, this, visibleRegion().boundingRect().adjusted(1, 1, -1, -1));
}

void TPopupMenu::AttachTo(QWidget* control)
{
    // Controls with a menu of their own defer to their parents; the request reaches control.
    control->setContextMenuPolicy(Qt::NoContextMenu);
    for (QWidget* child : control->findChildren<QWidget*>()) {
        if (child->window() == control->window() &&
            child->contextMenuPolicy() == Qt::DefaultContextMenu)
            child->setContextMenuPolicy(Qt::NoContextMenu);
    }
    control->installEventFilter(this);
    if (control->isWindow()) {
        // Qt opens the context menu with the Menu key only; Shift+F10 is the other common key.
        auto* shortcut = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), control);
        connect(shortcut, &QShortcut::activated, control, [control] {
            QWidget* target = control->focusWidget() ? control->focusWidget() : control;
            const QPoint at = target->rect().center();
            QContextMenuEvent event(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at));
            QCoreApplication::sendEvent(target, &event);
        });
    }
}

bool TPopupMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ContextMenu && watched != this) {
        const auto* request = static_cast<QContextMenuEvent*>(event);
        popup(request->globalPos());
        // Opened from the keyboard, the menu starts on its first item, so Return takes it.
        if (request->reason() == QContextMenuEvent::Keyboard) {
            const QList<QAction*> items = actions();
            const auto first = std::find_if(items.begin(), items.end(), [](QAction* a) {
                return a->isVisible() && a->isEnabled() && !a->isSeparator();
            });
            if (first != items.end())
                setActiveAction(*first);
        }
        event->accept();
        return true;
    }
    return QMenu::eventFilter(watched, event);
}
