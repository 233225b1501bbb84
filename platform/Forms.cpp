#include "platform/Forms.h"

#include "platform/StoredProperties.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>

void BringToFront(QWidget* window)
{
    // The headless platform cannot raise and says so on every call.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        window->raise();
    window->activateWindow();
}

TForm::TForm(QWidget* parent) : QWidget(parent, Qt::Window) {}

TForm::~TForm()
{
    if (modalLoop)
        modalLoop->quit();
}

void TForm::Create()
{
    Load();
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

void TForm::PlaceOnScreen()
{
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QRect frame = frameGeometry();
    if (screenCenter) {
        move(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
    } else if (designedLowerLeft.x() >= 0) {
        // Qt counts from the top; the design counts from the bottom.
        const int frameHeight = frame.height() > height() ? frame.height() : height() + 32;
        move(area.left() + designedLowerLeft.x(),
             area.top() + area.height() - designedLowerLeft.y() - frameHeight);
    }
}

void TForm::showEvent(QShowEvent* event)
{
    if (!placed) {
        placed = true;
        PlaceOnScreen();
    }
    QWidget::showEvent(event);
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
