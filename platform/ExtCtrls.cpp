#include "platform/ExtCtrls.h"

#include <QAbstractScrollArea>
#include <QPainter>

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

void TPopupMenu::AttachTo(QWidget* control)
{
    control->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* scroll = qobject_cast<QAbstractScrollArea*>(control);
    connect(control, &QWidget::customContextMenuRequested, this,
            [this, control, scroll](QPoint pos) {
                QWidget* origin = scroll ? scroll->viewport() : control;
                popup(origin->mapToGlobal(pos));
            });
}
