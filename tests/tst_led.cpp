// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"
#include "ui/led/Led.h"
#include "ui_led_form.h"

#include <QAccessible>
#include <QtTest>

namespace {

// The lamp as it must look, independent of the control's own copy.
const char* const Lamp[15] = {
    ".....KKKKK.....", "...KK#####KK...", "..K#########K..", ".K##WW#######K.", ".K#W#########K.",
    "K##W##########K", "K#############K", "K#############K", "K#############K", "K#############K",
    ".K###########K.", ".K###########K.", "..K#########K..", "...KK#####KK...", ".....KKKKK.....",
};

// Maps one cell of the drawing to its colour. '#' falls to the default and takes the body colour,
// the one part that differs between the eight images. Both x and y must lie in 0 to 14, which the
// size check in CompareWithLamp ensures.
QRgb Expected(int x, int y, QRgb body)
{
    switch (Lamp[y][x]) {
    case '.':
        return 0xFFCCCCCC;
    case 'K':
        return 0xFF000000;
    case 'W':
        return 0xFFFFFFFF;
    default:
        return body;
    }
}

// Compares a square image with the lamp scaled by an integer factor, pixel by pixel.
void CompareWithLamp(const QImage& actual, QRgb body, int scale)
{
    // Checked before the loops because the size keeps the scaled indexes inside the drawing: at
    // scale 2 the last pixel is 29, and 29 / 2 is 14. A failed check returns from this helper
    // alone, so the calling test still runs the lines after it.
    QCOMPARE(actual.size(), QSize(15 * scale, 15 * scale));
    const QImage image = actual.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != Expected(x / scale, y / scale, body))
                QFAIL(
                    qPrintable(QStringLiteral("pixel %1,%2 is %3, expected %4")
                                   .arg(x)
                                   .arg(y)
                                   .arg(image.pixel(x, y), 8, 16, QChar('0'))
                                   .arg(Expected(x / scale, y / scale, body), 8, 16, QChar('0'))));
}

// Watches a widget from outside: once installed as an event filter, it sees the widget's events
// before the widget does.
class PaintCounter : public QObject
{
public:
    int Count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++Count;
        // False passes the event on, so the watched widget still paints; true would swallow it.
        return false;
    }
};

// The rows shared by the three image tests. A lit body has its colour channels at FF and a dark
// one at 80, so yellow goes from FFFF00 to 808000. The values in a row must follow the order of
// the columns.
void AddImageRows()
{
    QTest::addColumn<TLed::TLedColor>("color");
    QTest::addColumn<bool>("lit");
    QTest::addColumn<QRgb>("body");
    QTest::newRow("RedOn") << TLed::lcRed << true << QRgb(0xFFFF0000);
    QTest::newRow("RedOff") << TLed::lcRed << false << QRgb(0xFF800000);
    QTest::newRow("GrOn") << TLed::lcGreen << true << QRgb(0xFF00FF00);
    QTest::newRow("GrOff") << TLed::lcGreen << false << QRgb(0xFF008000);
    QTest::newRow("YwOn") << TLed::lcYellow << true << QRgb(0xFFFFFF00);
    QTest::newRow("YwOff") << TLed::lcYellow << false << QRgb(0xFF808000);
    QTest::newRow("BlOn") << TLed::lcBlue << true << QRgb(0xFF0000FF);
    QTest::newRow("BlOff") << TLed::lcBlue << false << QRgb(0xFF000080);
}

} // namespace

// Goes from the raw images to the control's state, repainting, accessibility texts and use in a
// form. A slot ending in _data fills the table for the test of the same name, which then runs once
// per row.
class TestLed : public QObject
{
    Q_OBJECT

private slots:
    void init() { FailOnAnyWarning(); }

    void images_data() { AddImageRows(); }
    void images()
    {
        QFETCH(TLed::TLedColor, color);
        QFETCH(bool, lit);
        QFETCH(QRgb, body);
        const QImage& image = TLed::Image(color, lit);
        // colorCount() is 0 for an image without a colour table, so this also demands an indexed
        // image.
        QCOMPARE(image.colorCount(), 16);
        QHash<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ++counts[image.pixel(x, y)];
        // The four counts add up to 48 + 40 + 133 + 4 = 225 = 15 * 15, which leaves no room for a
        // stray colour. No body colour equals one of the three fixed ones, so the counts cannot
        // mix.
        QCOMPARE(counts.value(0xFFCCCCCC), 48);
        QCOMPARE(counts.value(0xFF000000), 40);
        QCOMPARE(counts.value(body), 133);
        QCOMPARE(counts.value(0xFFFFFFFF), 4);
        CompareWithLamp(image, body, 1);
    }

    void newLedIsSmallAndDarkRed()
    {
        TLed led;
        QCOMPARE(led.size(), QSize(15, 15));
        QCOMPARE(led.sizeHint(), QSize(15, 15));
        QCOMPARE(led.objectName(), QStringLiteral("Led"));
        QCOMPARE(led.LedCondition(), false);
        QCOMPARE(led.LedColor(), TLed::lcRed);
        CompareWithLamp(led.grab().toImage(), 0xFF800000, 1);
    }

    void showsChosenImage_data() { AddImageRows(); }
    void showsChosenImage()
    {
        QFETCH(TLed::TLedColor, color);
        QFETCH(bool, lit);
        QFETCH(QRgb, body);
        TLed led;
        // Start from the opposite state so both writers have to take effect.
        led.setLedCondition(!lit);
        // Red has to start from blue, since starting from red would change nothing. RedOff goes
        // from lit red through lit blue and lit red again to dark red.
        led.setLedColor(color == TLed::lcRed ? TLed::lcBlue : TLed::lcRed);
        led.setLedColor(color);
        led.setLedCondition(lit);
        CompareWithLamp(led.grab().toImage(), body, 1);
    }

    void enlargedShowsScaledImage_data() { AddImageRows(); }
    void enlargedShowsScaledImage()
    {
        QFETCH(TLed::TLedColor, color);
        QFETCH(bool, lit);
        QFETCH(QRgb, body);
        TLed led;
        led.resize(30, 30);
        led.setLedColor(color);
        led.setLedCondition(lit);
        // At 30x30 each cell must become an exact 2x2 block; smoothed edges would bring in mixed
        // colours and fail.
        CompareWithLamp(led.grab().toImage(), body, 2);
    }

    void colourOutOfRangeDrawsNothing_data()
    {
        QTest::addColumn<int>("value");
        QTest::newRow("4") << 4;
        QTest::newRow("-1") << -1;
    }
    void colourOutOfRangeDrawsNothing()
    {
        QFETCH(int, value);
        // A plain widget of the same size shows what remains when nothing is painted over the
        // background.
        QWidget blank;
        blank.resize(15, 15);
        TLed led;
        led.setLedCondition(true);
        led.setLedColor(static_cast<TLed::TLedColor>(value));
        // The getter must hand back the odd value unchanged, not a corrected one.
        QCOMPARE(led.LedColor(), static_cast<TLed::TLedColor>(value));
        QCOMPARE(led.grab().toImage(), blank.grab().toImage());
    }

    void sameValueStillRepaints_data()
    {
        QTest::addColumn<bool>("condition");
        QTest::newRow("LedCondition") << true;
        QTest::newRow("LedColor") << false;
    }
    void sameValueStillRepaints()
    {
        QFETCH(bool, condition);
        TLed led;
        PaintCounter counter;
        led.installEventFilter(&counter);
        led.show();
        QVERIFY(QTest::qWaitForWindowExposed(&led));
        QTRY_VERIFY(counter.Count > 0);
        // The paint caused by showing the window is waited for and then discarded, so that the
        // next one counted comes after the setter call.
        counter.Count = 0;
        if (condition)
            led.setLedCondition(led.LedCondition());
        else
            led.setLedColor(led.LedColor());
        QTRY_VERIFY(counter.Count > 0);
    }

    // A screen reader names the lamp by its caption and says whether it is lit.
    void tellsAssistiveToolsItsNameAndState()
    {
        TLed led;
        // Fetched once and queried again after each change, so its texts must follow the lamp's
        // current state. QAccessible owns the interface, so the test does not delete it.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&led);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), QString("Led"));
        QCOMPARE(iface->role(), QAccessible::Indicator);
        QCOMPARE(iface->text(QAccessible::Description), QString("dark"));
        QCOMPARE(iface->text(QAccessible::Value), QString("dark"));
        led.setLedCondition(true);
        QCOMPARE(iface->text(QAccessible::Description), QString("lit"));
        QCOMPARE(iface->text(QAccessible::Value), QString("lit"));
        led.setLedCondition(false);
        QCOMPARE(iface->text(QAccessible::Description), QString("dark"));
    }

    void formPlacesAndSetsIt()
    {
        QWidget form;
        Ui::LedForm ui;
        ui.setupUi(&form);
        QCOMPARE(ui.Led1->objectName(), QStringLiteral("Led1"));
        QCOMPARE(ui.Led1->geometry(), QRect(10, 10, 15, 15));
        QCOMPARE(ui.Led1->LedCondition(), true);
        QCOMPARE(ui.Led1->LedColor(), TLed::lcRed);
        QCOMPARE(ui.Led2->LedCondition(), false);
        QCOMPARE(ui.Led2->LedColor(), TLed::lcBlue);
        // The description's name is the control's; the caption stays "Led".
        QCOMPARE(QAccessible::queryAccessibleInterface(ui.Led1)->text(QAccessible::Name),
                 QString("Led"));
        QCOMPARE(QAccessible::queryAccessibleInterface(ui.Led1)->text(QAccessible::Value),
                 QString("lit"));
        CompareWithLamp(ui.Led1->grab().toImage(), 0xFFFF0000, 1);
        // Scale 2 also requires the form to have made this lamp 30x30.
        CompareWithLamp(ui.Led2->grab().toImage(), 0xFF000080, 2);
    }
};

QTEST_MAIN(TestLed)
#include "tst_led.moc"
