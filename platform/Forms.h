// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TForm: a window built from its stored description (a .ui file), with creation, showing and
// activation events, modal showing with a modal result, and the border of its design.

#include "platform/Events.h"

#include <QPoint>
#include <QRect>
#include <QWidget>
#include <functional>

class QEventLoop;

enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

class TForm : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int Tag READ Tag WRITE setTag)
    // Border: title bar always; these choose the rest.
    Q_PROPERTY(bool BorderSystemMenu READ BorderSystemMenu WRITE setBorderSystemMenu)
    Q_PROPERTY(bool BorderMinimize READ BorderMinimize WRITE setBorderMinimize)
    Q_PROPERTY(bool BorderMaximize READ BorderMaximize WRITE setBorderMaximize)
    Q_PROPERTY(bool Sizeable READ Sizeable WRITE setSizeable)
    Q_PROPERTY(bool Dialog READ Dialog WRITE setDialog)
    // Where the window appears: centred, or its frame's lower-left corner at DesignedLowerLeft,
    // counted from the screen's lower-left corner.
    Q_PROPERTY(bool ScreenCenter READ ScreenCenter WRITE setScreenCenter)
    Q_PROPERTY(QPoint DesignedLowerLeft READ DesignedLowerLeft WRITE setDesignedLowerLeft)

public:
    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    // Loads the stored description, binds the events and runs OnCreate. Called by
    // TApplication::CreateForm once the receiving variable is set. Exceptions pass on.
    void Create();

    int ShowModal();
    int ModalResult() const { return modalResult; }
    void SetModalResult(int result);
    void Show() { show(); }
    void Hide() { hide(); }
    void Close() { close(); }

    int Tag() const { return tag; }
    void setTag(int value) { tag = value; }
    bool BorderSystemMenu() const { return systemMenu; }
    void setBorderSystemMenu(bool on) { systemMenu = on; }
    bool BorderMinimize() const { return minimize; }
    void setBorderMinimize(bool on) { minimize = on; }
    bool BorderMaximize() const { return maximize; }
    void setBorderMaximize(bool on) { maximize = on; }
    bool Sizeable() const { return sizeable; }
    void setSizeable(bool on) { sizeable = on; }
    bool Dialog() const { return dialog; }
    void setDialog(bool on) { dialog = on; }
    bool ScreenCenter() const { return screenCenter; }
    void setScreenCenter(bool on) { screenCenter = on; }
    QPoint DesignedLowerLeft() const { return designedLowerLeft; }
    void setDesignedLowerLeft(QPoint p) { designedLowerLeft = p; }

signals:
    void OnCreate();
    // Each time the hidden window is shown, before it appears; a window manager mapping it
    // again (another desktop, restored from an icon) shows nothing new.
    void OnShow();
    void OnActivate();
    void Closed();

protected:
    // setupUi and the binding table of the form class.
    virtual void Load() = 0;
    virtual void BindEvents() = 0;

    // The creation handler runs outside the event dispatcher, so that an exception in it
    // reaches CreateForm and the form is not kept.
    template <class Form> void BindCreate(Form* form, void (Form::*handler)(TObject*))
    {
        createHandler = [form, handler] { (form->*handler)(form); };
    }

    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ApplyBorder();
    QPoint DesignedFramePosition(const QRect& screen, const QRect& frame, bool frameKnown) const;

    std::function<void()> createHandler;
    QEventLoop* modalLoop = nullptr;
    int modalResult = mrNone;
    int tag = 0;
    bool systemMenu = true;
    bool minimize = true;
    bool maximize = true;
    bool sizeable = true;
    bool dialog = false;
    bool screenCenter = false;
    bool placed = false;
    QPoint designedLowerLeft{-1, -1};
};
