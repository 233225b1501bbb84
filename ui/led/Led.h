// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lamp control: a small round light, lit or dark, in one of four colours.

#include <QImage>
#include <QWidget>

class TLed : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool LedCondition READ LedCondition WRITE setLedCondition)
    Q_PROPERTY(TLedColor LedColor READ LedColor WRITE setLedColor)

public:
    // 32 bits wide so that any stored value, also one outside the four, is representable.
    enum TLedColor : qint32 { lcRed, lcGreen, lcYellow, lcBlue };
    Q_ENUM(TLedColor)

    explicit TLed(QWidget* parent = nullptr);

    bool LedCondition() const { return FLedCondition; }
    void setLedCondition(bool value);
    TLedColor LedColor() const { return FLedColor; }
    // "lit" or "dark": the lamp's state in words, as assistive tools give it.
    QString StateText() const;
    void setLedColor(TLedColor value);

    QSize sizeHint() const override { return QSize(15, 15); }

    // The 15 x 15 image for a colour and condition, shared by every instance; a null image for a
    // colour outside the four.
    static const QImage& Image(TLedColor color, bool lit);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool FLedCondition = false;
    TLedColor FLedColor = lcRed;
};
