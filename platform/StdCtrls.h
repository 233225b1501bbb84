// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stock controls: Qt widgets with the semantics the program relies on.

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>

// Every text that passes through a control holds at most this many characters.
inline constexpr int MaxControlText = 255;

// Draws the style's keyboard-focus mark over rect of device while control has the focus, also
// after the mouse has been used: for controls whose own drawing shows the focus faintly or not
// at all.
void DrawFocusMark(QWidget* control, QPaintDevice* device, const QRect& rect);

class TLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent = nullptr);
signals:
    void OnClick();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TEdit(QWidget* parent = nullptr);
signals:
    void OnChange();

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TMemo;

// The lines of a memo. Every operation may come from any thread; it is carried out on the
// window thread while the caller waits, so it never interleaves with the window's own changes.
class TMemoLines
{
public:
    explicit TMemoLines(TMemo* memo) : memo(memo) {}
    // Entries; an empty last line (after the last line break) is not counted.
    int Count() const;
    // Line i, at most MaxControlText characters; empty outside the range.
    QString Get(int i) const;
    // Replaces line i. Replacing the last entry with empty text removes it.
    void Put(int i, const QString& text);
    void Add(const QString& text);
    // Removes line i with its line break; nothing outside the range.
    void Delete(int i);
    void Clear();
    QStringList Strings() const;

private:
    TMemo* memo;
};

// A disabled memo shows no placeholder text: there is nothing to do with it then. A double click
// selects nothing.
class TMemo : public QPlainTextEdit
{
    Q_OBJECT
    // Files (and folders) dropped from a file manager or another program are taken, while the
    // memo is enabled: OnDropFiles follows once the drop is over, with DroppedFiles().
    Q_PROPERTY(bool AcceptFiles READ AcceptFiles WRITE setAcceptFiles)
public:
    explicit TMemo(QWidget* parent = nullptr);
    TMemoLines Lines() { return TMemoLines(this); }
    bool AcceptFiles() const { return acceptFiles; }
    void setAcceptFiles(bool on);
    // The local paths of the last drop, in the order the source gave them.
    QStringList DroppedFiles() const { return dropped; }
signals:
    void OnDblClick();
    void OnDropFiles();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    static QStringList LocalFiles(const QDropEvent* event);
    bool acceptFiles = false;
    QStringList offered; // by the drag over the memo
    QStringList dropped;
    QString hiddenPlaceholder; // while disabled
};

// A push button; a non-zero ModalResult is handed to its form before its click handler runs.
// On a form, Return or Enter press the focused button, else the default button (QPushButton's
// own "default"); Escape presses the button marked Cancel.
class TButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(int ModalResult READ ModalResult WRITE setModalResult)
    Q_PROPERTY(bool Cancel READ Cancel WRITE setCancel)
public:
    explicit TButton(QWidget* parent = nullptr);
    int ModalResult() const { return modalResult; }
    void setModalResult(int result) { modalResult = result; }
    bool Cancel() const { return cancel; }
    void setCancel(bool on) { cancel = on; }
signals:
    void OnClick();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int modalResult = 0;
    bool cancel = false;
};

// Click only from the user: mouse, keyboard, or an assistive tool's toggle, which acts as a
// click (Qt's own toggle changes the state without one). isChecked() inside the handler gives
// the state after the click.
class TCheckBox : public QCheckBox
{
    Q_OBJECT
    Q_PROPERTY(bool AllowGrayed READ AllowGrayed WRITE setAllowGrayed)
public:
    explicit TCheckBox(QWidget* parent = nullptr);
    bool AllowGrayed() const { return isTristate(); }
    void setAllowGrayed(bool on) { setTristate(on); }
signals:
    void OnClick();
};

class TGroupBox : public QGroupBox
{
    Q_OBJECT
public:
    explicit TGroupBox(QWidget* parent = nullptr) : QGroupBox(parent) {}
};

// A frame of radio buttons, one per item. ItemIndex -1 selects none; setting it from code runs
// no click handler; a click, the arrow keys and an assistive tool's toggle of an item run it.
// Items and ItemIndex may arrive in either order.
//
// In the tab chain the group is one stop (its checked item) where the description puts the
// group: the group holds that place until its form has set the chain, then hands it to the
// items (TakeTabPlace).
class TRadioGroup : public QGroupBox
{
    Q_OBJECT
    Q_PROPERTY(QStringList Items READ Items WRITE setItems)
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE setItemIndex)
public:
    explicit TRadioGroup(QWidget* parent = nullptr);
    QStringList Items() const { return items; }
    void setItems(const QStringList& items);
    int ItemIndex() const;
    void setItemIndex(int index);
    QAbstractButton* Button(int index) const { return group->button(index); }
    void TakeTabPlace();
signals:
    void OnClick();

private:
    void ChainItems();
    void FixItemFocus();

    QButtonGroup* group;
    QStringList items;
    int pendingIndex = -1;
    bool placeTaken = false;
};
