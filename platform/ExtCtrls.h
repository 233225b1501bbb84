// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Further stock controls: bevel, bitmap button, track bar, tabbed notebook, pop-up menu.

#include "platform/StdCtrls.h"

#include <QAction>
#include <QFrame>
#include <QMenu>
#include <QSlider>
#include <QTabWidget>

// A raised 1-pixel frame: white on the top and left edges, grey on the bottom and right.
class TBevel : public QFrame
{
    Q_OBJECT
public:
    explicit TBevel(QWidget* parent = nullptr) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A button with a glyph (its icon), to the left of the caption or, with GlyphRight, to the
// right; glyph and caption are centred together, 4 pixels apart (the style's icon spacing).
class TBitBtn : public TButton
{
    Q_OBJECT
    Q_PROPERTY(bool GlyphRight READ GlyphRight WRITE setGlyphRight)
public:
    explicit TBitBtn(QWidget* parent = nullptr) : TButton(parent) {}
    bool GlyphRight() const { return layoutDirection() == Qt::RightToLeft; }
    void setGlyphRight(bool right)
    {
        setLayoutDirection(right ? Qt::RightToLeft : Qt::LeftToRight);
    }
};

// Position set from code to a different value runs the change event; the same value runs none.
class TTrackBar : public QSlider
{
    Q_OBJECT
public:
    explicit TTrackBar(QWidget* parent = nullptr);
    int Position() const { return value(); }
    void setPosition(int position) { setValue(position); }
signals:
    void OnChange();

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TPage : public QWidget
{
    Q_OBJECT
public:
    explicit TPage(QWidget* parent = nullptr) : QWidget(parent) {}
};

class TTabbedNotebook : public QTabWidget
{
    Q_OBJECT
    Q_PROPERTY(int PageIndex READ PageIndex WRITE setPageIndex)
public:
    explicit TTabbedNotebook(QWidget* parent = nullptr) : QTabWidget(parent) {}
    int PageIndex() const { return currentIndex(); }
    void setPageIndex(int index) { setCurrentIndex(index); }
};

class TPopupMenu : public QMenu
{
    Q_OBJECT
public:
    explicit TPopupMenu(QWidget* parent = nullptr) : QMenu(parent) {}
    // Makes this menu the context menu of control and of everything on it: a right click
    // anywhere on it, the Menu key and Shift+F10 open it, also over a control that has a menu
    // of its own in Qt (an edit field's Copy/Select All, a scroll bar's).
    void AttachTo(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Menu items are the description's actions; a caption "-" makes a separator.
using TMenuItem = QAction;
