// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as designed, and its bit-rate slider and switches.

#include "MainWindowStart.h"
#include "SettingsFiles.h"
#include "TestSupport.h"
#include "platform/Application.h"
#include "platform/Messages.h"
#include "settings/Settings.h"
#include "ui/MainUnit.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>

// The working directory and its settings file last for the whole run, while init and cleanup give
// each test, and each data row, a new application and window. A test may therefore leave the
// slider, boxes or list in any state.
class TestMainForm : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    QString oldCwd;
    // Owned by this class: made in init and deleted in cleanup, so the pointer is good only within
    // a test.
    TApplication* app = nullptr;
    // Filled by the sink set in init with the texts the program reports. A test that expects
    // several rounds of messages clears it in between, as listMenu does.
    QStringList messages;

    // Reads the global anew at each call, because the window is another one in each test.
    TMainForm* form() const { return MainForm; }
    // Drags urls over the file list and drops them there, as a file manager does; whether the
    // list took them.
    bool drop(const QList<QUrl>& urls, bool expectTaken)
    {
        // The events below keep only a pointer to this object. It can live on the stack because
        // sendEvent returns after the event has been handled.
        QMimeData data;
        data.setUrls(urls);
        QWidget* target = form()->MemoFiles->viewport();
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                              Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &enter);
        // A refused enter ends the drag, as it would for a real one, so no move or drop follows.
        // This way out prints nothing, even if the drop was expected to be taken.
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                            Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &move);
        QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                           Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &dropped);
        // Move and link are offered too, but the list has to settle on copy: a file manager may
        // remove the source after a move.
        const bool taken =
            move.isAccepted() && dropped.isAccepted() && dropped.dropAction() == Qt::CopyAction;
        // expectTaken decides only whether a line is logged to explain a surprise. The caller
        // still has to verify the returned value.
        if (taken != expectTaken)
            qInfo() << "drop taken:" << taken;
        return taken;
    }
    // Searches the window's whole tree by object name and type. A missing control aborts the run
    // through qFatal, so callers use the result without a null check.
    template <class T> T* child(const char* name) const
    {
        auto* w = MainForm->findChild<T*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }

private slots:
    void initTestCase()
    {
        oldCwd = QDir::currentPath();
        // Done before the settings file is put in place and before init first starts a window, and
        // kept for all tests.
        QDir::setCurrent(dir.path());
        // A readable settings file: no first-start window.
        PutFile("l3enc.exe\r\n\r\n\r\n\r\nc:\\\r\n\r\nW\r\nF\r\nN\r\n0\r\n");
    }
    // Runs before the temporary directory is destroyed with this object, so the process is not
    // left standing in a removed folder.
    void cleanupTestCase() { QDir::setCurrent(oldCwd); }

    // The sink is in place before the window starts, so a message reported during start-up is
    // collected as well.
    void init()
    {
        FailOnAnyWarning();
        messages.clear();
        SetMessageSink([this](const QString& t) { messages << t; });
        app = new TApplication;
        StartMainWindow(*app);
    }
    // The window's global is cleared after the application goes, so that no later code finds the
    // old pointer. The sink captures this object and is dropped last, which keeps it in force
    // while the application is being destroyed.
    void cleanup()
    {
        delete app;
        MainForm = nullptr;
        SetMessageSink({});
    }

    // Equal minimum, maximum and actual size is what fixes the window's size; the missing maximize
    // button goes with it.
    void windowItself()
    {
        QCOMPARE(form()->windowTitle(), QString("Wavquill   -  v0.52 alpha"));
        QCOMPARE(form()->size(), QSize(366, 249));
        QCOMPARE(form()->minimumSize(), QSize(366, 249));
        QCOMPARE(form()->maximumSize(), QSize(366, 249));
        const Qt::WindowFlags flags = form()->windowFlags();
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    }

    // Positions are relative to the parent named in the row, so moving a control into another
    // container changes both columns.
    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("enabled");
        auto row = [](const char* n, const char* p, QRect g, const char* t, const char* h = "",
                      bool e = true) {
            // The control's name doubles as the row's tag, so a failure names the control, and two
            // rows for one control would be hard to tell apart.
            QTest::newRow(n) << QString(n) << QString(p) << g << QString(t) << QString(h) << e;
        };
        row("MainBevel", "MainForm", {0, 0, 366, 249}, "");
        row("LabelBR1", "MainBevel", {5, 43, 17, 16}, "32");
        row("LabelBR2", "MainBevel", {40, 43, 17, 16}, "48");
        row("LabelBR3", "MainBevel", {80, 43, 17, 16}, "64");
        row("LabelBR4", "MainBevel", {115, 43, 17, 16}, "96");
        row("LabelBR5", "MainBevel", {150, 43, 25, 16}, "128");
        row("LabelBR6", "MainBevel", {185, 43, 29, 16}, "192");
        row("LabelBR7", "MainBevel", {240, 42, 25, 17}, "320", "", false);
        row("EditBitRate", "MainBevel", {270, 4, 33, 22}, "128"); // shown after creation
        row("LabelBitRate", "MainBevel", {315, 9, 41, 20}, "Kbps");
        row("RadioGroupMode", "MainBevel", {5, 58, 121, 76}, "Mode",
            "Is Input file stereo or mono?");
        row("GroupBoxSwitch", "MainBevel", {130, 66, 141, 71}, "");
        row("CheckBoxMSRIFF", "GroupBoxSwitch", {5, 6, 131, 20}, "MS RIFF input",
            "Input file is 16bit PCM in RIFF/Wave format");
        row("CheckBoxSwapBits", "GroupBoxSwitch", {5, 27, 126, 20}, "Swap bits",
            "Swap low and high bytes of input sample");
        row("CheckBoxCRC", "GroupBoxSwitch", {5, 46, 126, 20}, "Enable CRC",
            "Enable ISO/MPEG1 CRC checking");
        row("BitBtnRun", "MainBevel", {280, 69, 80, 30}, "Run");
        row("BitBtnExit", "MainBevel", {280, 104, 80, 30}, "Exit");
        row("TrackBarBR", "MainBevel", {5, -2, 257, 46}, "",
            "More bits per second gives better qualitty and bigger files");
        row("Led1", "MainBevel", {310, 39, 15, 15}, "");
        row("MemoFiles", "MainBevel", {5, 158, 358, 86}, "", "Files Remaining to EnCode");
        row("CheckBoxApllayALL", "MainForm", {5, 134, 121, 20}, "Apply to All", "", false);
    }
    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(QString, hint);
        QFETCH(bool, enabled);
        // Looked up as a plain QWidget rather than through child(), so a missing control fails its
        // own row and the remaining rows still run.
        auto* w = form()->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->parentWidget()->objectName(), parent);
        QCOMPARE(w->geometry(), geometry);
        QCOMPARE(w->toolTip(), hint);
        QCOMPARE(w->isEnabled(), enabled);
        // Stays empty for a widget that is none of the four kinds below, which is why such rows,
        // the slider's for example, carry an empty text.
        QString shown;
        if (auto* l = qobject_cast<QLabel*>(w))
            shown = l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            shown = b->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            shown = g->title();
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            shown = e->text();
        QCOMPARE(shown, text);
    }

    void fontsAndStates()
    {
        // The control's name is passed as the message, since the loop would otherwise not tell
        // which control failed.
        for (const char* n : {"EditBitRate", "LabelBitRate", "BitBtnRun", "BitBtnExit"})
            QVERIFY2(child<QWidget>(n)->font().bold(), n);
        for (const char* n :
             {"LabelBR1", "RadioGroupMode", "CheckBoxMSRIFF", "MemoFiles", "CheckBoxApllayALL"}) {
            QVERIFY2(!child<QWidget>(n)->font().bold(), n);
            QCOMPARE(child<QWidget>(n)->font().pointSize(), 9);
        }
        QVERIFY(child<TEdit>("EditBitRate")->isReadOnly());
        auto* memo = child<TMemo>("MemoFiles");
        QVERIFY(memo->isReadOnly());
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        auto* all = child<TCheckBox>("CheckBoxApllayALL");
        // The box can show a third state, yet starts fully checked; both halves matter, as
        // isTristate alone says nothing about the current state.
        QVERIFY(all->isTristate());
        QCOMPARE(all->checkState(), Qt::Checked);
        auto* bar = child<TTrackBar>("TrackBarBR");
        QCOMPARE(bar->minimum(), 0);
        // Positions 0 to 13 are 14 steps, running from 32 to 320 Kbps. The steps are uneven, as
        // the rows of switches_data show: 3 is 56, 4 is 64, 5 is 80.
        QCOMPARE(bar->maximum(), 13);
        QCOMPARE(bar->pageStep(), 5);
        QCOMPARE(bar->singleStep(), 1);
        QCOMPARE(form()->TimerCheck->Interval(), 2000);
        QVERIFY(!form()->TimerCheck->Running());
        QCOMPARE(form()->SystemOpenDialog1->Title(), QString("Select a file"));
        QCOMPARE(form()->SystemOpenDialog1->OKName(), QString("OK"));
        QCOMPARE(form()->SystemOpenDialog1->DefaultExt(), QString(".wav"));
        QVERIFY(!form()->Led1->LedCondition()); // the idle state after creation
        QVERIFY(child<TBitBtn>("BitBtnExit")->GlyphRight());
        QVERIFY(!child<TBitBtn>("BitBtnRun")->GlyphRight());
    }

    // Separators are recorded as dashes, so the comparison checks the grouping of the entries
    // along with their order and wording.
    void popupMenu()
    {
        QStringList captions;
        for (QAction* a : form()->PopupMenuFiles->actions())
            captions << (a->isSeparator() ? QString("-") : a->text());
        QCOMPARE(captions, QStringList({"Add To List", "Remove All", "-", "Run Selected", "-",
                                        "Settings", "About"}));
        // Bold marks the entry that a double click on the list also carries out; listMenu tests
        // that the two agree.
        QVERIFY(form()->MenuItem1->font().bold());
    }

    // The window's menu, never a control's own, for a request anywhere on the window: by the
    // mouse (where the request is sent) or by Shift+F10 (with the focus there).
    void popupMenuEverywhere_data()
    {
        // "list" and "scroll bar" are words of this test, resolved in popupMenuEverywhere. The
        // other values are object names and must match the control exactly.
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("right click on the list") << "list" << false;
        QTest::newRow("right click on the list's scroll bar") << "scroll bar" << false;
        QTest::newRow("right click on the window") << "MainForm" << false;
        QTest::newRow("right click on the bit-rate field") << "EditBitRate" << false;
        QTest::newRow("right click on a label") << "LabelBR1" << false;
        QTest::newRow("right click on the Mode group") << "RadioGroupMode" << false;
        QTest::newRow("Shift+F10 in the bit-rate field") << "EditBitRate" << true;
        QTest::newRow("Shift+F10 in the list") << "MemoFiles" << true;
        QTest::newRow("Shift+F10 on the slider") << "TrackBarBR" << true;
    }
    void popupMenuEverywhere()
    {
        QFETCH(QString, where);
        QFETCH(bool, keyboard);
        // The window needs a branch of its own because child() searches below it and would never
        // find the window itself. For the list the mouse request goes to the viewport, the inner
        // widget that receives mouse events.
        QWidget* target = where == "list"         ? form()->MemoFiles->viewport()
                          : where == "scroll bar" ? form()->MemoFiles->verticalScrollBar()
                          : where == "MainForm"   ? form()
                                                  : child<QWidget>(qPrintable(where));
        // The headless platform cannot raise a pop-up or grab the keyboard for it.
        QTest::ignoreMessage(QtWarningMsg, "This plugin does not support raise()");
        // Both messages are needed, not merely tolerated: Qt Test fails a function whose ignored
        // message never arrives. A platform that can raise pop-ups would therefore fail here.
        QTest::ignoreMessage(QtWarningMsg, "This plugin does not support grabbing the keyboard");
        if (keyboard) {
            target->setFocus();
            // Confirms that the control accepts the focus at all before the key is sent, so a
            // failure here is not mistaken for a missing menu.
            QCOMPARE(QApplication::focusWidget(), target);
            QTest::keyClick(target, Qt::Key_F10, Qt::ShiftModifier);
        } else {
            const QPoint at = target->rect().center();
            QContextMenuEvent request(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
            QApplication::sendEvent(target, &request);
        }
        // Waits for the menu instead of testing at once, since it may open only after control is
        // back in the event loop.
        QTRY_COMPARE(QApplication::activePopupWidget(), form()->PopupMenuFiles);
        // From the keyboard it starts on "Add To List", so Return takes it.
        QCOMPARE(form()->PopupMenuFiles->activeAction(), keyboard ? form()->MenuItem1 : nullptr);
        // Closes the pop-up before cleanup deletes the application, so no menu is still open at
        // that point.
        form()->PopupMenuFiles->hide();
    }

    void glyphs_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("xpm");
        QTest::newRow("run") << "BitBtnRun"
                             << ":/glyphs/run.xpm";
        QTest::newRow("exit") << "BitBtnExit"
                              << ":/glyphs/exit.xpm";
    }
    // Reads the stored text by hand and compares it pixel by pixel with what the button paints, so
    // an error in loading or scaling the icon cannot hide on both sides of the comparison.
    void glyphs()
    {
        QFETCH(QString, button);
        QFETCH(QString, xpm);
        // The map, read straight from the stored pixel map text.
        QFile f(xpm);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QStringList rows;
        QHash<QChar, QRgb> legend;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (!line.startsWith('"'))
                continue;
            // Takes what lies between the first and last quote and drops a trailing comma: for
            // "ab", the last quote is at index 3, so two characters from index 1 are kept.
            const QString text = QString::fromLatin1(line.mid(1, line.lastIndexOf('"') - 1));
            if (text.contains(" c #"))
                legend.insert(text[0], QColor(text.mid(text.indexOf('#'))).rgb());
            else if (text.size() == 20)
                rows << text;
        }
        // Guards the indexing in the loops below, which read rows[y][x] for 20 rows of 20
        // characters.
        QCOMPARE(rows.size(), 20);
        const QImage glyph = child<TBitBtn>(button.toLatin1())
                                 ->icon()
                                 .pixmap(20, 20)
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        QCOMPARE(glyph.size(), QSize(20, 20));
        // A character with no entry in the legend looks up as 0 and so is expected to be opaque
        // black. That is also what a transparent pixel becomes in a format without alpha.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                QCOMPARE(glyph.pixel(x, y), legend.value(rows[y][x]) | 0xFF000000u);
    }

    // The displayed 128 and the empty switches belong together: this rate is never written out, so
    // a fresh window passes no option at all.
    void activationShowsBitRate()
    {
        QCOMPARE(BitRate, 128);
        QCOMPARE(form()->EditBitRate->text(), QString("128"));
        QCOMPARE(form()->GetSwitches(), QString());
    }

    // Slider position x mode x boxes: the rate, where the slider ends, the text, the switches.
    void switches_data()
    {
        // Both position columns are needed because a clamp moves the slider itself: a row that
        // asks for 0 in Stereo must end on 4.
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("mode"); // 0 Stereo, 1 Mono
        QTest::addColumn<bool>("riff");
        QTest::addColumn<bool>("swap");
        QTest::addColumn<bool>("crc");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("finalPosition");
        QTest::addColumn<QString>("switches");
        auto row = [](const char* n, int p, int m, bool r, bool s, bool c, int rate, int fp,
                      const char* sw) {
            QTest::newRow(n) << p << m << r << s << c << rate << fp << QString(sw);
        };
        row("defaults", 8, 0, false, false, false, 128, 8, "");
        row("mono 128 sends no rate", 8, 1, false, false, false, 128, 8, " -mod 2");
        row("riff 128 sends no rate", 8, 0, true, false, false, 128, 8, " -wav");
        // Stereo without the RIFF box has 64 Kbps at position 4 as its lowest rate, so 0, 1 and 3
        // all end there.
        row("stereo clamps 0", 0, 0, false, false, false, 64, 4, " -br 64000");
        row("stereo clamps 1", 1, 0, false, false, false, 64, 4, " -br 64000");
        row("stereo clamps 3", 3, 0, false, false, false, 64, 4, " -br 64000");
        row("mono 0", 0, 1, false, false, false, 32, 0, " -mod 2 -br 32000");
        row("mono 3", 3, 1, false, false, false, 56, 3, " -mod 2 -br 56000");
        // Mono has its limit at the other end: 13 falls back to 12, which is 256 Kbps, while
        // Stereo may use 320.
        row("mono clamps 13", 13, 1, false, false, false, 256, 12, " -mod 2 -br 256000");
        row("stereo 13", 13, 0, false, false, false, 320, 13, " -br 320000");
        row("mono 192 crc", 10, 1, false, false, true, 192, 10, " -mod 2 -br 192000 -crc");
        row("riff 320 swap", 13, 0, true, true, false, 320, 13, " -wav -br 320000 -tfs");
        // With the RIFF box checked neither limit applies, so position 0 keeps its 32 Kbps.
        row("riff unclamped 0", 0, 0, true, false, false, 32, 0, " -wav -br 32000");
        // Mono is chosen first and then lost to the RIFF box: the switches hold no " -mod 2", only
        // " -wav" in its place.
        row("riff unclamped 2", 2, 1, true, false, false, 48, 2, " -wav -br 48000");
        // The order of the switches is fixed by GetSwitches and not by the clicks: the test clicks
        // the swap box before the CRC box, yet -crc comes first.
        row("crc before swap", 5, 0, false, true, true, 80, 5, " -br 80000 -crc -tfs");
        row("all boxes", 9, 0, true, true, true, 160, 9, " -wav -br 160000 -crc -tfs");
    }
    void switches()
    {
        QFETCH(int, position);
        QFETCH(int, mode);
        QFETCH(bool, riff);
        QFETCH(bool, swap);
        QFETCH(bool, crc);
        QFETCH(int, rate);
        QFETCH(int, finalPosition);
        QFETCH(QString, switches);
        // The mode has to be clicked before the RIFF box, which disables the group and would leave
        // the click without effect.
        if (mode == 1)
            form()->RadioGroupMode->Button(1)->click();
        if (riff)
            form()->CheckBoxMSRIFF->click();
        if (swap)
            form()->CheckBoxSwapBits->click();
        if (crc)
            form()->CheckBoxCRC->click();
        // Moved last, so that the limits of the chosen mode and boxes are already in force when
        // the position arrives.
        form()->TrackBarBR->setPosition(position);
        QCOMPARE(BitRate, rate);
        QCOMPARE(form()->TrackBarBR->Position(), finalPosition);
        QCOMPARE(form()->EditBitRate->text(), QString::number(rate));
        QCOMPARE(form()->GetSwitches(), switches);
        QCOMPARE(form()->RadioGroupMode->isEnabled(), !riff);
        // No mode is selected while the RIFF box is checked, and -1 is how the group reports that.
        if (riff)
            QCOMPARE(form()->RadioGroupMode->ItemIndex(), -1);
    }

    // Changing the mode must correct a position that was valid before: 48 Kbps on 2 is allowed in
    // Mono but becomes 64 on 4 in Stereo, and 320 on 13 becomes 256 on 12 on the way back.
    void modeSwitchOverReappliesTheClamps()
    {
        form()->RadioGroupMode->Button(1)->click();
        form()->TrackBarBR->setPosition(2);
        QCOMPARE(BitRate, 48);
        form()->RadioGroupMode->Button(0)->click(); // Mono -> Stereo on 2
        QCOMPARE(form()->TrackBarBR->Position(), 4);
        QCOMPARE(form()->EditBitRate->text(), QString("64"));
        form()->TrackBarBR->setPosition(13);
        form()->RadioGroupMode->Button(1)->click(); // Stereo -> Mono on 13
        QCOMPARE(form()->TrackBarBR->Position(), 12);
        QCOMPARE(form()->EditBitRate->text(), QString("256"));
    }

    // Position 1 gives 40 Kbps only while the box is checked. Unchecking returns the group to
    // Stereo, where 1 is too low, so the slider moves to 4 without being touched.
    void uncheckingRiffSelectsStereoAndReappliesTheTable()
    {
        form()->CheckBoxMSRIFF->click();
        form()->TrackBarBR->setPosition(1);
        QCOMPARE(BitRate, 40);
        form()->CheckBoxMSRIFF->click();
        QCOMPARE(form()->RadioGroupMode->ItemIndex(), 0);
        QVERIFY(form()->RadioGroupMode->isEnabled());
        QCOMPARE(form()->TrackBarBR->Position(), 4);
        QCOMPARE(form()->GetSwitches(), QString(" -br 64000"));
    }

    void activationWhileIdleSelectsStereoAgain()
    {
        form()->RadioGroupMode->Button(1)->click();
        QCOMPARE(form()->GetSwitches(), QString(" -mod 2"));
        // Calls the handler directly, with the window as sender. The Mono choice made above is
        // lost, so its switch disappears too.
        form()->MainFormOnActivate(form());
        QCOMPARE(form()->RadioGroupMode->ItemIndex(), 0);
        QCOMPARE(form()->GetSwitches(), QString());
    }

    void listMenu()
    {
        // Fetched once and used to the end: it reads the list as it is at each call, so the counts
        // below follow what the menu does.
        auto lines = form()->MemoFiles->Lines();
        SetDialogAnswer([](TComponent*) { return std::optional<QString>("/music/a.wav"); });
        form()->MenuItem1->trigger();
        // A double click on the list does the same.
        QTest::mouseDClick(form()->MemoFiles->viewport(), Qt::LeftButton);
        // An empty optional stands for a dialog that was cancelled, unlike an optional that holds
        // a name.
        SetDialogAnswer([](TComponent*) { return std::optional<QString>(); });
        form()->MenuItem1->trigger(); // cancelled: adds nothing
        QCOMPARE(lines.Strings(), QStringList({"/music/a.wav", "/music/a.wav"}));
        SetDialogAnswer(
            [](TComponent*) { return std::optional<QString>("/music/two\nlines.wav"); });
        form()->MenuItem1->trigger();
        // One slash, 300 letters and ".wav" make 305 characters, above the 255 that a listed path
        // may have.
        SetDialogAnswer(
            [](TComponent*) { return std::optional<QString>("/" + QString(300, 'x') + ".wav"); });
        form()->MenuItem1->trigger();
        SetDialogAnswer({});
        // Neither refused name was added, and each brought one message. Only the first text is
        // checked here; the wording for long paths is compared in dropRefusesWhatCannotBeALine.
        QCOMPARE(lines.Count(), 2);
        QCOMPARE(messages.size(), 2);
        QVERIFY(messages[0].startsWith("This file name holds a line break"));
        messages.clear();

        form()->MenuItem4->trigger();
        QCOMPARE(messages, QStringList{"Run Selected Files Only NOT YET implemented!"});
        QCOMPARE(lines.Count(), 2);
        form()->MenuItem2->trigger();
        QCOMPARE(lines.Count(), 0);
        // Run a second time on the empty list, where it must do nothing.
        form()->MenuItem2->trigger();
        QCOMPARE(lines.Count(), 0);
    }

    // Whatever the list would show as a line break would make two entries of one file.
    void addToListRefusesEveryLineBreak_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("LF") << "/music/two\nlines.wav";
        QTest::newRow("CR") << "/music/two\rlines.wav";
        // Two characters, yet one break: the message must show a single space here as for the
        // other rows, because all rows share one expected text.
        QTest::newRow("CR LF") << "/music/two\r\nlines.wav";
        QTest::newRow("paragraph separator") << "/music/two\u2029lines.wav";
        QTest::newRow("line separator") << "/music/two\u2028lines.wav";
        QTest::newRow("next line") << "/music/two\u0085lines.wav";
        QTest::newRow("vertical tab") << "/music/two\vlines.wav";
        QTest::newRow("form feed") << "/music/two\flines.wav";
    }
    void addToListRefusesEveryLineBreak()
    {
        QFETCH(QString, name);
        auto lines = form()->MemoFiles->Lines();
        // A line already present shows that a refusal leaves the rest of the list alone.
        lines.Add("/music/a.wav");
        SetDialogAnswer([&](TComponent*) { return std::optional<QString>(name); });
        form()->MenuItem1->trigger();
        SetDialogAnswer({});
        QCOMPARE(lines.Strings(), QStringList{"/music/a.wav"});
        QCOMPARE(messages, QStringList{"This file name holds a line break and cannot be "
                                       "listed:\n\r/music/two lines.wav"});
    }

    // The empty list shows how to fill it, in the style's greyed placeholder colour; the hint is
    // no line of the list, and an assistive tool reads it as the list's description.
    void emptyListHint()
    {
        const QString hint = "Right-click or double-click to add a .wav, .aiff, .aif or .flac "
                             "file, or drop files and folders here";
        QCOMPARE(form()->MemoFiles->placeholderText(), hint);
        QCOMPARE(form()->MemoFiles->toPlainText(), QString());
        QCOMPARE(form()->MemoFiles->Lines().Count(), 0);
        // Asked for once and used again after a line is added, so the last check also proves that
        // this interface follows the list's live text.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form()->MemoFiles);
        QVERIFY(list && list->textInterface());
        QCOMPARE(list->text(QAccessible::Description), hint);
        // A screen reader must not take the hint for content, so both the text and the value stay
        // empty while the description carries it.
        QCOMPARE(list->textInterface()->characterCount(), 0);
        QCOMPARE(list->text(QAccessible::Value), QString());

        form()->MemoFiles->Lines().Add("/music/a.wav");
        QCOMPARE(form()->MemoFiles->Lines().Strings(), QStringList{"/music/a.wav"});
        QCOMPARE(list->textInterface()->text(0, list->textInterface()->characterCount()),
                 QString("/music/a.wav"));
    }

    // "Add To List" offers the sound files first and opens on them, "All files" second; they
    // are found in any letter case; title, button and default extension stay.
    void addToListOffersSoundFiles()
    {
        // Five names match the filter with mixed letter case and f.mp3 does not. Opening for
        // writing is enough to create the empty files.
        for (const char* name : {"a.wav", "B.WAV", "c.Flac", "d.AIFF", "e.aif", "f.mp3"})
            QVERIFY(QFile(dir.filePath(name)).open(QIODevice::WriteOnly));
        QStringList filters, listed;
        QString chosen, title, accept;
        // The answer runs with the dialog component at hand, so it can inspect the real file
        // dialog before it returns the chosen name.
        SetDialogAnswer([&](TComponent* dialog) {
            auto* real = dialog->window()->findChild<QFileDialog*>();
            // Without a file dialog this answers as if cancelled; the lists stay empty and the
            // comparisons after the trigger fail.
            if (!real)
                return std::optional<QString>();
            filters = real->nameFilters();
            chosen = real->selectedNameFilter();
            title = real->windowTitle();
            accept = real->labelText(QFileDialog::Accept);
            auto* model = real->findChild<QFileSystemModel*>();
            if (model) {
                const QModelIndex folder = model->index(dir.path());
                // The model finds the files on a thread of its own; what it has found is checked.
                (void)QTest::qWaitFor([&] { return model->rowCount(folder) >= 5; });
                for (int i = 0; i < model->rowCount(folder); ++i)
                    listed << model->index(i, 0, folder).data().toString();
            }
            return std::optional<QString>(dir.filePath("a.wav"));
        });
        form()->MenuItem1->trigger();
        SetDialogAnswer({});
        QCOMPARE(filters,
                 QStringList({"Sound files (*.wav *.aiff *.aif *.flac)", "All files (*)"}));
        QCOMPARE(chosen, filters.value(0));
        QCOMPARE(title, QString("Select a file"));
        QCOMPARE(accept, QString("OK"));
        QCOMPARE(form()->SystemOpenDialog1->DefaultExt(), QString(".wav"));
        // Sorted here so that the result does not depend on the order in which the dialog's model
        // holds the files. An f.mp3 that slipped through would show up as a sixth entry.
        listed.sort(Qt::CaseInsensitive);
        QCOMPARE(listed, QStringList({"a.wav", "B.WAV", "c.Flac", "d.AIFF", "e.aif"}));
        QCOMPARE(form()->MemoFiles->Lines().Strings(), QStringList{dir.filePath("a.wav")});
        QCOMPARE(form()->SystemOpenDialog1->FileName(), dir.filePath("a.wav"));
    }

    // During a run the disabled list shows no hint: nothing can be added to it by the mouse.
    void disabledListShowsNoHint()
    {
        const QString hint = form()->MemoFiles->placeholderText();
        // Without this check a hint that was empty all along would pass the rest of the test.
        QVERIFY(!hint.isEmpty());
        form()->DisableUI();
        QCOMPARE(form()->MemoFiles->placeholderText(), QString());
        form()->EnableUI();
        QCOMPARE(form()->MemoFiles->placeholderText(), hint);
    }

    // A double click that adds a file leaves no text selected behind it, also when the list
    // already holds lines and the click falls on one.
    void doubleClickAddLeavesNoHighlight()
    {
        auto lines = form()->MemoFiles->Lines();
        lines.Add("/music/first song.wav");
        lines.Add("/music/second song.wav");
        SetDialogAnswer([](TComponent*) { return std::optional<QString>("/music/third.wav"); });
        QWidget* viewport = form()->MemoFiles->viewport();
        // The point lies on the first line, where a double click in a text field would normally
        // select a word. Two rounds add two lines to the two already there, hence the count of 4.
        for (int i = 0; i < 2; ++i) {
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(30, 8));
            QVERIFY(!form()->MemoFiles->textCursor().hasSelection());
        }
        SetDialogAnswer({});
        QCOMPARE(lines.Count(), 4);
        QCOMPARE(form()->MemoFiles->textCursor().selectedText(), QString());
    }

    // Dropped files become the last lines in the order dropped, as "Add To List" writes them; a
    // folder gives the sound files in it and its subfolders (the dialog's kinds, in any letter
    // case) in name order, and nothing else.
    void dropAddsFilesAndFolders_data()
    {
        QTest::addColumn<QStringList>("dropped");  // under the test's folder
        QTest::addColumn<QStringList>("expected"); // under the test's folder
        QTest::newRow("two files, in the order dropped")
            << QStringList{"album/b.flac", "album/a.wav"}
            << QStringList{"album/b.flac", "album/a.wav"};
        // The choice by kind applies to what is found inside a folder. A file dropped by itself is
        // taken whatever its ending.
        QTest::newRow("a file of another kind, named")
            << QStringList{"album/cover.jpg"} << QStringList{"album/cover.jpg"};
        // Name order ignores letter case, so b.flac precedes "CD 2", and compares numbers by
        // value, so Track 2 precedes Track 10. A subfolder takes its place among the files rather
        // than coming first or last.
        QTest::newRow("an album folder with a subfolder")
            << QStringList{"album"}
            << QStringList{"album/a.wav",        "album/b.flac",      "album/CD 2/01.AIF",
                           "album/CD 2/02.aiff", "album/Track 2.WAV", "album/Track 10.wav"};
        QTest::newRow("a file, then a folder")
            << QStringList{"single.Flac", "album/CD 2"}
            << QStringList{"single.Flac", "album/CD 2/01.AIF", "album/CD 2/02.aiff"};
    }
    void dropAddsFilesAndFolders()
    {
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, expected);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath("album/CD 2/.hidden"));
        // Besides the other kinds, .a.wav and the file in .hidden must stay out although their
        // endings match: hidden entries of a folder are not listed.
        for (const char* name :
             {"album/a.wav", "album/b.flac", "album/Track 10.wav", "album/Track 2.WAV",
              "album/cover.jpg", "album/notes.txt", "album/.a.wav", "album/CD 2/02.aiff",
              "album/CD 2/01.AIF", "album/CD 2/01.mp3", "album/CD 2/.hidden/x.wav", "single.Flac"})
            QVERIFY(QFile(root.filePath(name)).open(QIODevice::WriteOnly));
        // A link back up is not followed.
        QVERIFY(QFile::link(root.filePath("album"), root.filePath("album/CD 2/loop")));
        auto lines = form()->MemoFiles->Lines();
        // Makes it visible that a drop appends to the list instead of replacing it or going in
        // front.
        lines.Add("/music/before.wav");

        QList<QUrl> urls;
        for (const QString& name : dropped)
            urls << QUrl::fromLocalFile(root.filePath(name));
        QVERIFY(drop(urls, true));
        QStringList want{"/music/before.wav"};
        for (const QString& name : expected)
            want << root.filePath(name);
        // Waits for the lines, because they may be added after the drop event has returned.
        QTRY_COMPARE(lines.Strings(), want);
        QCOMPARE(messages, QStringList());
    }

    // Nothing is taken while a run goes on (the list is disabled), nor what is no local file.
    void dropRefused()
    {
        QTemporaryDir root;
        QVERIFY(QFile(root.filePath("a.wav")).open(QIODevice::WriteOnly));
        // The address ends in .wav, so it is refused for not being a local file and not for its
        // kind.
        QVERIFY(!drop({QUrl("https://example.org/a.wav")}, false));
        form()->DisableUI();
        QVERIFY(!drop({QUrl::fromLocalFile(root.filePath("a.wav"))}, false));
        form()->EnableUI();
        // Lets any work queued by the refused drops run first, so that an addition arriving late
        // would still be counted.
        QCoreApplication::processEvents();
        QCOMPARE(form()->MemoFiles->Lines().Count(), 0);
    }

    // A dropped name that cannot be a line is refused as "Add To List" refuses it; the rest are
    // listed.
    void dropRefusesWhatCannotBeALine()
    {
        // The path has 7 + 260 + 4 = 271 characters, above the limit of 255.
        const QString longName = "/music/" + QString(260, 'x') + ".wav";
        // The drop as a whole counts as taken although one of its names is refused. Neither file
        // is created by this test, so a dropped path is listed without having to exist.
        QVERIFY(drop({QUrl::fromLocalFile("/music/a.wav"), QUrl::fromLocalFile(longName)}, true));
        QTRY_COMPARE(form()->MemoFiles->Lines().Strings(), QStringList{"/music/a.wav"});
        QCOMPARE(messages, QStringList{"This path is longer than 255 characters and cannot be "
                                       "listed:\n\r" +
                                       longName});
    }

    // The files of the command line: listed at start in order, a folder as when dropped.
    void listFilesAsTheCommandLineGivesThem()
    {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath("album/sub"));
        for (const char* name :
             {"a.wav", "b.flac", "album/x.aiff", "album/sub/y.wav", "album/z.txt"})
            QVERIFY(QFile(root.filePath(name)).open(QIODevice::WriteOnly));
        form()->ListFiles(
            {root.filePath("b.flac"), root.filePath("album"), root.filePath("a.wav")});
        // Compared at once, with no waiting: ListFiles has added everything by the time it
        // returns. In the folder, "sub" sorts before "x.aiff", so the nested file comes first, and
        // z.txt is left out.
        QCOMPARE(form()->MemoFiles->Lines().Strings(),
                 QStringList({root.filePath("b.flac"), root.filePath("album/sub/y.wav"),
                              root.filePath("album/x.aiff"), root.filePath("a.wav")}));
    }

    void exitClosesTheWindow()
    {
        form()->show();
        // The spy must be connected before the click, or the signal would be missed. Exactly one
        // signal is expected.
        QSignalSpy closed(form(), &TForm::Closed);
        form()->BitBtnExit->click();
        QCOMPARE(closed.size(), 1);
    }
};

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
