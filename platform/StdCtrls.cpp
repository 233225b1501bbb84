// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/StdCtrls.h"

#include "platform/Forms.h"
#include "platform/WindowThread.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyleOptionFocusRect>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// What an assistive tool sees of a check box or a radio group's item. Qt's own interface
// toggles the state without a click, so no click handler would learn of the change; here the
// toggle is a click.
class ToggleAccessible : public QAccessibleWidget
{
public:
    ToggleAccessible(QAbstractButton* button, QAccessible::Role role)
        : QAccessibleWidget(button, role)
    {}
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && button()->accessibleName().isEmpty()) {
            QString name = button()->text();
            name.replace(QRegularExpression(QStringLiteral("&(.)")), QStringLiteral("\\1"));
            return name;
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        const auto* box = qobject_cast<const QCheckBox*>(button());
        if (box && box->checkState() == Qt::PartiallyChecked)
            s.checkStateMixed = true;
        else
            s.checked = button()->isChecked();
        return s;
    }
    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << toggleAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action == toggleAction() || action == pressAction()) {
            if (widget()->isEnabled())
                button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString& action) const override
    {
        if (action == toggleAction())
            return {QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(action);
    }
};

QAccessibleInterface* ControlAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("TCheckBox"))
        return new ToggleAccessible(static_cast<TCheckBox*>(object), QAccessible::CheckBox);
    if (className == QLatin1String("QRadioButton") && qobject_cast<TRadioGroup*>(object->parent()))
        return new ToggleAccessible(static_cast<QRadioButton*>(object), QAccessible::RadioButton);
    return nullptr;
}

void InstallControlAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(ControlAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}
} // namespace

void DrawFocusMark(QWidget* control, QPaintDevice* device, const QRect& rect)
{
    if (!control->hasFocus())
        return;
    QPainter painter(device);
    QStyleOptionFocusRect option;
    option.initFrom(control);
    option.rect = rect;
    // Styles that draw the mark only after keyboard use are asked for it at all times.
    option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    option.backgroundColor = control->palette().color(control->backgroundRole());
    control->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, control);
}

TLabel::TLabel(QWidget* parent) : QLabel(parent) {}

void TLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit OnClick();
}

TEdit::TEdit(QWidget* parent) : QLineEdit(parent)
{
    setMaxLength(MaxControlText);
    connect(this, &QLineEdit::textChanged, this, &TEdit::OnChange);
}

void TEdit::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    DrawFocusMark(this, this, rect().adjusted(2, 2, -2, -2));
}

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The text edit would select the word under the mouse, and keep it selected behind the
    // double click's dialog: a highlight that means nothing.
    event->accept();
    QTextCursor cursor = textCursor();
    cursor.clearSelection();
    setTextCursor(cursor);
    emit OnDblClick();
}

void TMemo::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled() && !placeholderText().isEmpty()) {
            hiddenPlaceholder = placeholderText();
            setPlaceholderText(QString());
        } else if (isEnabled() && !hiddenPlaceholder.isEmpty()) {
            setPlaceholderText(hiddenPlaceholder);
            hiddenPlaceholder.clear();
        }
    }
    QPlainTextEdit::changeEvent(event);
}

void TMemo::setAcceptFiles(bool on)
{
    acceptFiles = on;
    setAcceptDrops(on);
    viewport()->setAcceptDrops(on);
}

QStringList TMemo::LocalFiles(const QDropEvent* event)
{
    QStringList files;
    if (!event->mimeData()->hasUrls())
        return files;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    return files;
}

void TMemo::dragEnterEvent(QDragEnterEvent* event)
{
    offered = acceptFiles && isEnabled() ? LocalFiles(event) : QStringList();
    if (offered.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TMemo::dragMoveEvent(QDragMoveEvent* event)
{
    if (offered.isEmpty() || !isEnabled()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TMemo::dragLeaveEvent(QDragLeaveEvent* event)
{
    offered.clear();
    QPlainTextEdit::dragLeaveEvent(event);
}

void TMemo::dropEvent(QDropEvent* event)
{
    // The data may no longer be had when the drop comes (a Qt program that drags answers no
    // request for it then): what the drag offered on entering is what it drops.
    QStringList files = LocalFiles(event);
    if (files.isEmpty())
        files = offered;
    offered.clear();
    if (!acceptFiles || !isEnabled() || files.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The handler may ask in a modal message: it runs once the drop is over, so the program
    // that drags is not kept waiting for its end.
    QMetaObject::invokeMethod(
        this,
        [this, files] {
            dropped = files;
            emit OnDropFiles();
        },
        Qt::QueuedConnection);
}

void TMemo::paintEvent(QPaintEvent* event)
{
    QPlainTextEdit::paintEvent(event);
    // A read-only list shows no cursor, and the style marks no focus on its frame.
    DrawFocusMark(this, viewport(), viewport()->rect().adjusted(1, 1, -1, -1));
}

// The text edit repaints only its cursor when the focus comes and goes; the mark spans the list.
void TMemo::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    viewport()->update();
}

void TMemo::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    viewport()->update();
}

int TMemoLines::Count() const
{
    int count = 0;
    RunOnWindowThread([&] {
        const QTextDocument* doc = memo->document();
        count = doc->blockCount();
        if (doc->lastBlock().text().isEmpty())
            --count;
    });
    return count;
}

QString TMemoLines::Get(int i) const
{
    QString line;
    RunOnWindowThread([&] {
        const QTextBlock block = memo->document()->findBlockByNumber(i);
        if (block.isValid())
            line = block.text().left(MaxControlText);
    });
    return line;
}

void TMemoLines::Put(int i, const QString& text)
{
    RunOnWindowThread([&] {
        QTextDocument* doc = memo->document();
        const QTextBlock block = doc->findBlockByNumber(i);
        if (!block.isValid())
            return;
        QTextCursor cursor(block);
        if (text.isEmpty() && i == Count() - 1) {
            // Removing the last entry leaves the line break before it as the list's end.
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        } else {
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        }
        cursor.insertText(text);
    });
}

void TMemoLines::Add(const QString& text)
{
    RunOnWindowThread([&] {
        QTextDocument* doc = memo->document();
        QTextCursor cursor(doc);
        cursor.movePosition(QTextCursor::End);
        if (!doc->lastBlock().text().isEmpty())
            cursor.insertText(QStringLiteral("\n"));
        cursor.insertText(text);
    });
}

void TMemoLines::Delete(int i)
{
    RunOnWindowThread([&] {
        QTextDocument* doc = memo->document();
        const QTextBlock block = doc->findBlockByNumber(i);
        if (!block.isValid())
            return;
        QTextCursor cursor(block);
        if (block.next().isValid()) {
            cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        } else if (block.previous().isValid()) {
            // The last line: take the line break before it.
            cursor.movePosition(QTextCursor::PreviousBlock);
            cursor.movePosition(QTextCursor::EndOfBlock);
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        } else {
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        }
        cursor.removeSelectedText();
    });
}

void TMemoLines::Clear()
{
    RunOnWindowThread([&] { memo->clear(); });
}

QStringList TMemoLines::Strings() const
{
    QStringList lines;
    RunOnWindowThread([&] {
        const int n = Count();
        for (int i = 0; i < n; ++i)
            lines << Get(i);
    });
    return lines;
}

TButton::TButton(QWidget* parent) : QPushButton(parent)
{
    // Connected before any handler, so the form has its result when the handler runs.
    connect(this, &QPushButton::clicked, this, [this] {
        if (modalResult != 0) {
            if (auto* form = qobject_cast<TForm*>(window()))
                form->SetModalResult(modalResult);
        }
        emit OnClick();
    });
}

void TButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    // A style may draw the default button as it draws the focused one.
    DrawFocusMark(this, this, rect().adjusted(3, 3, -3, -3));
}

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent)
{
    InstallControlAccessibility();
    connect(this, &QCheckBox::clicked, this, &TCheckBox::OnClick);
}

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent), group(new QButtonGroup(this))
{
    InstallControlAccessibility();
    // Holds the items' place in the chain until they take it.
    setFocusPolicy(Qt::TabFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(0);
    connect(group, &QButtonGroup::idClicked, this, [this] { emit OnClick(); });
    connect(group, &QButtonGroup::idToggled, this, &TRadioGroup::FixItemFocus);
}

void TRadioGroup::FixItemFocus()
{
    // Tab stops at the checked item only (the first when none is); Qt keeps this up to date for
    // clicks but not for changes from code.
    QAbstractButton* stop = group->checkedButton();
    if (!stop && !group->buttons().isEmpty())
        stop = group->buttons().constFirst();
    for (QAbstractButton* b : group->buttons())
        b->setFocusPolicy(b == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

void TRadioGroup::setItems(const QStringList& newItems)
{
    const int keep = ItemIndex() >= 0 ? ItemIndex() : pendingIndex;
    for (QAbstractButton* b : group->buttons()) {
        group->removeButton(b);
        delete b;
    }
    items = newItems;
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        button->setFont(font());
        group->addButton(button, i);
        layout()->addWidget(button);
    }
    setItemIndex(keep);
    FixItemFocus();
    if (placeTaken)
        ChainItems();
}

void TRadioGroup::TakeTabPlace()
{
    placeTaken = true;
    ChainItems();
}

void TRadioGroup::ChainItems()
{
    // Qt stops Tab only at the checked item of an exclusive group; the items follow the group's
    // place one after the other, and the group itself is no stop.
    setFocusPolicy(Qt::TabFocus);
    QWidget* previous = this;
    for (QAbstractButton* b : group->buttons()) {
        setTabOrder(previous, b);
        previous = b;
    }
    setFocusPolicy(Qt::NoFocus);
}

int TRadioGroup::ItemIndex() const
{
    return group->checkedId();
}

void TRadioGroup::setItemIndex(int index)
{
    pendingIndex = index;
    if (QAbstractButton* b = group->button(index)) {
        b->setChecked(true);
        return;
    }
    // No item: an exclusive group will not uncheck its last button.
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons())
        b->setChecked(false);
    group->setExclusive(true);
}
