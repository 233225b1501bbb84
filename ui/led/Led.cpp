// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/led/Led.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <array>

namespace {

// '.' light grey corners, 'K' black outline, '#' body colour, 'W' white highlight.
constexpr std::array<const char*, 15> Template = {
    ".....KKKKK.....", //
    "...KK#####KK...", //
    "..K#########K..", //
    ".K##WW#######K.", //
    ".K#W#########K.", //
    "K##W##########K", //
    "K#############K", //
    "K#############K", //
    "K#############K", //
    "K#############K", //
    ".K###########K.", //
    ".K###########K.", //
    "..K#########K..", //
    "...KK#####KK...", //
    ".....KKKKK.....", //
};

// The 16-colour palette all eight images share.
constexpr std::array<QRgb, 16> Palette = {
    0xFF000000, 0xFF000080, 0xFF008000, 0xFF008080, 0xFF800000, 0xFF800080, 0xFF808000, 0xFF808080,
    0xFFCCCCCC, 0xFF0000FF, 0xFF00FF00, 0xFF00FFFF, 0xFFFF0000, 0xFFFF00FF, 0xFFFFFF00, 0xFFFFFFFF,
};

constexpr int Black = 0, LightGrey = 8, White = 15;

// Palette index of the body colour: [colour][lit].
constexpr int BodyIndex[4][2] = {
    {4, 12}, // red: maroon / red
    {2, 10}, // green: green / lime
    {6, 14}, // yellow: olive / yellow
    {1, 9},  // blue: navy / blue
};

QImage MakeImage(int bodyIndex)
{
    QImage image(15, 15, QImage::Format_Indexed8);
    image.setColorTable(QList<QRgb>(Palette.begin(), Palette.end()));
    for (int y = 0; y < 15; ++y) {
        for (int x = 0; x < 15; ++x) {
            int index = bodyIndex;
            switch (Template[y][x]) {
            case '.':
                index = LightGrey;
                break;
            case 'K':
                index = Black;
                break;
            case 'W':
                index = White;
                break;
            }
            image.setPixel(x, y, index);
        }
    }
    return image;
}

// To assistive tools the lamp is an indicator named by its caption whose value is its state.
class LedAccessible : public QAccessibleWidget
{
public:
    explicit LedAccessible(TLed* led) : QAccessibleWidget(led, QAccessible::Indicator) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return widget()->accessibleDescription();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* LedAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("TLed"))
        return new LedAccessible(static_cast<TLed*>(object));
    return nullptr;
}

} // namespace

TLed::TLed(QWidget* parent) : QWidget(parent)
{
    static const bool factory = [] {
        QAccessible::installFactory(LedAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factory);
    setObjectName(QStringLiteral("Led"));
    // The caption: no text on screen, but the name a screen reader gives the lamp.
    setWindowTitle(QStringLiteral("Led"));
    setAccessibleName(QStringLiteral("Led"));
    setAccessibleDescription(StateText());
    resize(15, 15);
}

QString TLed::StateText() const
{
    return FLedCondition ? QStringLiteral("lit") : QStringLiteral("dark");
}

void TLed::setLedCondition(bool value)
{
    const bool changed = value != FLedCondition;
    FLedCondition = value;
    if (changed)
        setAccessibleDescription(StateText()); // and tells assistive tools of the change
    update();
}

void TLed::setLedColor(TLedColor value)
{
    FLedColor = value;
    update();
}

const QImage& TLed::Image(TLedColor color, bool lit)
{
    // Built once on first use; QImage's implicit sharing lets every paint use them without copies.
    static const std::array<QImage, 8> images = [] {
        std::array<QImage, 8> made;
        for (int c = 0; c < 4; ++c)
            for (int l = 0; l < 2; ++l)
                made[c * 2 + l] = MakeImage(BodyIndex[c][l]);
        return made;
    }();
    static const QImage none;
    if (color < lcRed || color > lcBlue)
        return none;
    return images[color * 2 + (lit ? 1 : 0)];
}

void TLed::paintEvent(QPaintEvent*)
{
    const QImage& image = Image(FLedColor, FLedCondition);
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QRect(0, 0, width(), height()), image);
}
