// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/StoredProperties.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QFont>
#include <QLineEdit>
#include <QWidget>

namespace {
// Turns the dynamic properties of a loaded window into palette entries and menu separators.
// ApplyStoredProperties visits the root and its descendants; for each widget applyColors looks the
// stored names up with ColorByName, which searches the table below and yields either a role of the
// application palette or a fixed RGB value. Roles are resolved at the time of the call, so a later
// change of the application palette leaves colours already applied as they are.
struct NamedColor
{
    const char* name;
    QPalette::ColorRole role; // NoRole: use rgb
    QRgb rgb;
};

constexpr NamedColor colorTable[] = {
    {"clDlgWindow", QPalette::Window, 0},     {"clEntryField", QPalette::Base, 0},
    {"clAppWorkSpace", QPalette::Mid, 0},     {"clInactiveBorder", QPalette::Button, 0},
    {"clBlack", QPalette::NoRole, 0x000000},  {"clNavy", QPalette::NoRole, 0x000080},
    {"clGreen", QPalette::NoRole, 0x008000},  {"clTeal", QPalette::NoRole, 0x008080},
    {"clMaroon", QPalette::NoRole, 0x800000}, {"clPurple", QPalette::NoRole, 0x800080},
    {"clOlive", QPalette::NoRole, 0x808000},  {"clGray", QPalette::NoRole, 0x808080},
    {"clSilver", QPalette::NoRole, 0xCCCCCC}, {"clBlue", QPalette::NoRole, 0x0000FF},
    {"clLime", QPalette::NoRole, 0x00FF00},   {"clAqua", QPalette::NoRole, 0x00FFFF},
    {"clRed", QPalette::NoRole, 0xFF0000},    {"clFuchsia", QPalette::NoRole, 0xFF00FF},
    {"clYellow", QPalette::NoRole, 0xFFFF00}, {"clWhite", QPalette::NoRole, 0xFFFFFF},
};

void applyColors(QWidget* w)
{
    const QVariant background = w->property("Color");
    if (background.isValid()) {
        const QColor c = ColorByName(background.toString());
        QPalette p = w->palette();
        // Entry fields paint their Base role, every other control its Window role.
        const bool entry = qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractScrollArea*>(w);
        p.setColor(entry ? QPalette::Base : QPalette::Window, c);
        w->setPalette(p);
        // A plain child widget shows its parent's background unless it fills its own.
        if (!entry)
            w->setAutoFillBackground(true);
    }
    const QVariant text = w->property("FontColor");
    if (text.isValid()) {
        // Fetched afresh, so a background set above is kept.
        QPalette p = w->palette();
        const QColor c = ColorByName(text.toString());
        // The Disabled group is left out, so a disabled control keeps its greyed text.
        p.setColor(QPalette::Active, QPalette::WindowText, c);
        p.setColor(QPalette::Inactive, QPalette::WindowText, c);
        w->setPalette(p);
    }
}
} // namespace

QColor ColorByName(const QString& name)
{
    for (const auto& entry : colorTable) {
        if (name == QLatin1String(entry.name)) {
            // fromRgb ignores the alpha byte, so the table's 0x008080 becomes an opaque red 0,
            // green 128, blue 128.
            if (entry.role == QPalette::NoRole)
                return QColor::fromRgb(entry.rgb);
            return QApplication::palette().color(QPalette::Active, entry.role);
        }
    }
    return {};
}

void ApplyStoredProperties(QWidget* root)
{
    // findChildren returns descendants only, so the root needs its own call.
    applyColors(root);
    for (QWidget* w : root->findChildren<QWidget*>())
        applyColors(w);
    for (QAction* a : root->findChildren<QAction*>()) {
        if (a->text() == QLatin1String("-")) {
            a->setSeparator(true);
            a->setText(QString()); // a separator's text would be drawn beside its line
        }
    }
}

void InstallFontSubstitutions()
{
    const QStringList sans = {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                              QStringLiteral("Noto Sans"), QStringLiteral("Sans Serif")};
    // Qt turns to the substitutes, in list order, when the named family is not installed.
    QFont::insertSubstitutions(QStringLiteral("WarpSans"), sans);
    QFont::insertSubstitutions(QStringLiteral("WarpSans Bold"), sans);
}
