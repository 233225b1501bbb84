#include "platform/Forms.h"

#include "platform/StdCtrls.h"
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

namespace {
class FramePlacer : public QObject
{
public:
    FramePlacer(QWidget* window, FramePlacement where, bool waitForShow = false)
        : QObject(window), window(window), where(std::move(where)), waitForShow(waitForShow)
    {
        window->installEventFilter(this);
    }
    bool Place()
    {
        QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return true;
        const QRect frame = window->frameGeometry();
        const bool known = frame.size() != window->size();
        // A window's position is its frame's.
        window->move(where(screen->geometry(), frame, known));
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
            return false;
        }
        // The frame is there when the window manager has moved or resized the client into it.
        if (!done && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
            window->isVisible() && window->frameGeometry().size() != window->size()) {
            done = true;
            Place();
            deleteLater();
        }
        return false;
    }

private:
    QWidget* window;
    FramePlacement where;
    bool waitForShow;
    bool done = false;
};
} // namespace

void PlaceByFrame(QWidget* window, FramePlacement where)
{
    auto* placer = new FramePlacer(window, std::move(where));
    if (placer->Place())
        delete placer; // framed already
}

void PlaceByFrameWhenShown(QWidget* window, FramePlacement where)
{
    new FramePlacer(window, std::move(where), true);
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
    if (!placed && (screenCenter || designedLowerLeft.x() >= 0)) {
        placed = true;
        PlaceByFrame(this, [this](const QRect& screen, const QRect& frame, bool known) {
            return DesignedFramePosition(screen, frame, known);
        });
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
