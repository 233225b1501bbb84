#include "platform/StdCtrls.h"

#include "platform/Forms.h"
#include "platform/WindowThread.h"

#include <QMouseEvent>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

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

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* event)
{
    QPlainTextEdit::mouseDoubleClickEvent(event);
    emit OnDblClick();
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

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent)
{
    connect(this, &QCheckBox::clicked, this, &TCheckBox::OnClick);
}

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent), group(new QButtonGroup(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(0);
    connect(group, &QButtonGroup::idClicked, this, [this] { emit OnClick(); });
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
