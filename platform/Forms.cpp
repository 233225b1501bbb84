// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Forms.h"

#include "platform/StdCtrls.h"
#include "platform/StoredProperties.h"
#include "system/BringToFront.h"
#include "system/FramePlacement.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QShowEvent>

TForm::TForm(QWidget* parent) : QWidget(parent, Qt::Window) {}

TForm::~TForm()
{
    if (modalLoop)
        modalLoop->quit();
}

void TForm::Create()
{
    Load();
    // The description has set the tab chain; each radio group's items take the group's place.
    for (TRadioGroup* group : findChildren<TRadioGroup*>())
        group->TakeTabPlace();
    ApplyStoredProperties(this);
    ApplyBorder();
    BindEvents();
    if (createHandler)
        createHandler();
}

void TForm::ApplyBorder()
{
    Qt::WindowFlags flags =
        (dialog ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (systemMenu)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (minimize)
        flags |= Qt::WindowMinimizeButtonHint;
    if (maximize)
        flags |= Qt::WindowMaximizeButtonHint;
    setWindowFlags(flags);
    if (!sizeable)
        setFixedSize(size());
}

QPoint TForm::DesignedFramePosition(const QRect& screen, const QRect& frame, bool frameKnown) const
{
    if (screenCenter)
        return QPoint(screen.left() + (screen.width() - frame.width()) / 2,
                      screen.top() + (screen.height() - frame.height()) / 2);
    if (designedLowerLeft.x() >= 0) {
        // Qt counts from the top; the design counts from the bottom. Until the frame is known,
        // a title bar and border of 32 pixels are assumed.
        const int frameHeight = frameKnown ? frame.height() : frame.height() + 32;
        return QPoint(screen.left() + designedLowerLeft.x(),
                      screen.top() + screen.height() - designedLowerLeft.y() - frameHeight);
    }
    return frame.topLeft();
}

void TForm::showEvent(QShowEvent* event)
{
    // The style's focus marks show also before the first key and after the mouse: the user can
    // always see where the keys go.
    setAttribute(Qt::WA_KeyboardFocusChange);
    if (!placed && (screenCenter || designedLowerLeft.x() >= 0)) {
        placed = true;
        PlaceByFrame(this, [this](const QRect& screen, const QRect& frame, bool known) {
            return DesignedFramePosition(screen, frame, known);
        });
    }
    QWidget::showEvent(event);
    if (!event->spontaneous())
        emit OnShow();
}

int TForm::ShowModal()
{
    modalResult = mrNone;
    setWindowModality(Qt::ApplicationModal);
    show();
    BringToFront(this);
    QEventLoop loop;
    modalLoop = &loop;
    if (modalResult == mrNone && isVisible())
        loop.exec(QEventLoop::DialogExec);
    modalLoop = nullptr;
    hide();
    setWindowModality(Qt::NonModal);
    return modalResult;
}

void TForm::SetModalResult(int result)
{
    modalResult = result;
    if (modalLoop && result != mrNone)
        modalLoop->quit();
}

void TForm::changeEvent(QEvent* event)
{
    // A late activation of a window that has been hidden meanwhile is no activation.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && isVisible())
        emit OnActivate();
    QWidget::changeEvent(event);
}

void TForm::hideEvent(QHideEvent* event)
{
    if (modalLoop)
        modalLoop->quit();
    QWidget::hideEvent(event);
}

void TForm::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit Closed();
}

void TForm::keyPressEvent(QKeyEvent* event)
{
    // Only keys no control has taken arrive here: a line edit passes Return on, a button that
    // is not the default one passes Return and Enter on, nothing takes Escape.
    const auto pressable = [this](QPushButton* button) {
        return button && button->window() == this && button->isVisible() && button->isEnabled();
    };
    QPushButton* target = nullptr;
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        const QList<TButton*> buttons = findChildren<TButton*>();
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            target = qobject_cast<QPushButton*>(focusWidget());
            for (auto it = buttons.begin(); !pressable(target) && it != buttons.end(); ++it)
                target = (*it)->isDefault() ? *it : nullptr;
        } else if (event->key() == Qt::Key_Escape) {
            for (auto it = buttons.begin(); !pressable(target) && it != buttons.end(); ++it)
                target = (*it)->Cancel() ? *it : nullptr;
        }
    }
    if (pressable(target)) {
        target->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
