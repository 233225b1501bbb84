// SPDX-License-Identifier: GPL-3.0-or-later
// The settings window: what it holds when it is made, and what its handlers do, on the real
// window loaded from its description, with files in a temporary current folder.

#include "FileSizeLimit.h"
#include "SettingsFiles.h"
#include "TestSupport.h"
#include "platform/Application.h"
#include "platform/Components.h"
#include "platform/Exception.h"
#include "platform/Messages.h"
#include "platform/StoredProperties.h"
#include "settings/SettingsFile.h"
#include "ui/SetUnit.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>
#include <optional>

namespace {

// QObject::receivers is protected; a pointer to it taken through a derived class is not.
struct ReceiverCount : QObject
{
    // The signal must be passed through SIGNAL(), because receivers() looks it up in that encoded
    // form. A plain name such as "OnClick()" would not be found.
    static int Of(const QObject* object, const char* signal)
    {
        // The member is inherited, so this expression has the type of a pointer to a member of
        // QObject. That is why it can be applied to any QObject, not just to a ReceiverCount.
        const auto receivers = &ReceiverCount::receivers;
        return (object->*receivers)(signal);
    }
};

// A settings file of ten lines, each ended by CR LF: the encoder path, three empty lines, the
// output folder, an empty line, then the session letter, the focus letter, the beep letter and the
// encoder number. Its options F, B, N, 1 differ from the W, F, N, 0 that a save gives with the
// values init() sets, so a test can tell an untouched file from a rewritten one.
const QByteArray OldFile = "old.exe\r\n\r\n\r\n\r\nd:\\old\r\n\r\nF\r\nB\r\nN\r\n1\r\n";

// Tries the Qt base classes in turn, so the window's own control types are covered through what
// they derive from. A control that is none of these, such as the notebook, gives a null string,
// which compares equal to the empty text expected in its row.
QString TextOf(QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* box = qobject_cast<QGroupBox*>(w))
        return box->title();
    return QString();
}

// Activates a window as the user's click would. The platform's own activation, still queued,
// comes first; the headless platform does not activate a window that is shown again after
// hiding (its focus window never changed), so then the test does.
void Activate(QWidget* window)
{
    // Showing queues the platform's activation, and processing events lets it arrive before the
    // check below. Asking at once could find the window inactive although its activation is on the
    // way.
    window->show();
    QCoreApplication::processEvents();
    if (!window->isActiveWindow())
        QApplication::setActiveWindow(window);
    // Keeps the event loop running until the window is active or the wait times out. On a failure
    // the macro returns from this function only; the caller goes on, and the test is marked as
    // failed.
    QTRY_VERIFY(window->isActiveWindow());
}

} // namespace

// Qt Test runs the private slots one after another, taking the rows of a test from the slot with
// the same name and "_data". The tests share process-wide state: the SettingsForm pointer, the
// Dlg* option variables, the current folder, the message sink and the dialog answer. init() and
// cleanup() surround every row, so each row gets a newly created window and an empty folder.
class TestSettingsForm : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again for each of its data rows.
    void init();
    void cleanup();

    void componentTree_data();
    void componentTree();
    void controls_data();
    void controls();
    void window();
    void notebookPages();
    void radioGroupsAtCreation_data();
    void radioGroupsAtCreation();
    void editFieldsAtCreation();
    void dialogs();
    void tabOrder();
    void tabKeyOnTheEncodersPage();
    void everyStopOfTheTabChainShowsTheFocus_data();
    void everyStopOfTheTabChainShowsTheFocus();
    void bindings_data();
    void bindings();

    void showingSetsOptionsAndEnabling_data();
    void showingSetsOptionsAndEnabling();
    void reactivationKeepsTheChoice();
    void choiceKeptThroughTheDialogs_data();
    void choiceKeptThroughTheDialogs();
    void okSavesAndCloses_data();
    void okSavesAndCloses();
    void okSavesWhatTheControlsShow();
    void okKeepsTheLinesNoFieldShows_data();
    void okKeepsTheLinesNoFieldShows();
    void okHandlerHidesTheWindow();
    void okWithoutEncoderPath_data();
    void okWithoutEncoderPath();
    void failedSaveIsReportedAndStillOk();
    void discardClosesWithoutSaving();
    void keysConfirmAndDiscard_data();
    void keysConfirmAndDiscard();
    void escapeDoesNothingWithoutDiscard();
    void encoderButtonFillsField_data();
    void encoderButtonFillsField();
    void encoderDialogOpensOnTheChosenFile();
    void outputFolderButtonFillsField_data();
    void outputFolderButtonFillsField();
    void folderChoiceKeepsTheSettingsFileWhereItIsRead();
    void idleHandlersChangeNothing();

private:
    // Shows the window modally; once it is active, act() runs and should end the showing.
    static int ShowModalAnd(const std::function<void()>& act);
    // look() runs with the window already active and before the press, so it can change controls
    // whose state the button's handler then uses.
    static int ShowAndPress(TButton* button, const std::function<void()>& look = {});

    // Made anew for each row, and released in cleanup() before the global window pointer is
    // cleared.
    std::unique_ptr<TApplication> app_;
    // The current folder while a test runs. Settings files are named relative to the current
    // folder, so they land here and vanish with it.
    std::unique_ptr<QTemporaryDir> folder_;
    // Where the process was before init() moved it; cleanup() goes back there.
    QString oldCurrent_;
    // Texts the window reported to the user, in order. A test that expects silence checks that
    // this is empty.
    QStringList messages_;
    // The dialogs that asked for an answer, in order, held as plain pointers without ownership.
    // Comparing the list with one dialog proves both which dialog was used and that it was used
    // once.
    QList<TComponent*> asked_;
};

void TestSettingsForm::init()
{
    FailOnAnyWarning();
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    // Has to be read before the next statement changes the current folder, otherwise cleanup()
    // would return to the temporary one.
    oldCurrent_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder_->path()));
    messages_.clear();
    asked_.clear();
    // The sink and the dialog answer are installed before the window is created, so they are in
    // place for its whole life.
    SetMessageSink([this](const QString& text) { messages_ << text; });
    // The default answer is an empty optional, which the handlers take as a cancelled dialog.
    // Tests that need a choice replace this function with their own.
    SetDialogAnswer([this](TComponent* dialog) {
        asked_ << dialog;
        return std::optional<QString>();
    });
    // These variables outlive a window, so values left by an earlier test would otherwise be shown
    // by the next one. With these defaults a showing selects item 1 in both mode groups, leaves
    // the beep box unchecked and selects the first encoder, which a save writes as W, F, N, 0.
    DlgFullScreen = DlgBackground = DlgBeepWhenDone = false;
    DlgEncoderChoice = 0;
    // A save also writes lines remembered from the last read. Without this call, what
    // okKeepsTheLinesNoFieldShows() read could turn up in files that later tests expect to have
    // empty lines.
    ForgetSettingsFile();
    app_ = std::make_unique<TApplication>();
    // Stores the new window in the global SettingsForm, the pointer all tests work through.
    app_->CreateForm(SettingsForm);
    QVERIFY(SettingsForm);
}

void TestSettingsForm::cleanup()
{
    // The teardown runs in an order that matters: the application goes first, then the global
    // pointer is cleared so that nothing keeps a stale address, and then the functions that
    // capture this object are removed.
    app_.reset();
    SettingsForm = nullptr;
    SetDialogAnswer({});
    SetMessageSink({});
    // The process leaves the temporary folder before the folder is deleted, since some systems
    // refuse to remove a folder that is a process's current one.
    QDir::setCurrent(oldCurrent_);
    folder_.reset();
}

// Returns the modal result with which the window closed. A test needs this detour because
// ShowModal() blocks: whatever should happen during the showing has to be queued beforehand.
int TestSettingsForm::ShowModalAnd(const std::function<void()>& act)
{
    // A zero timer fires once the modal showing runs its event loop. SettingsForm is the context
    // object, so the call would be dropped if the window were destroyed first.
    QTimer::singleShot(0, SettingsForm, [act] {
        // A failed check returns from its helper only, so act() runs in any case.
        Activate(SettingsForm);
        act();
        // If act() left the window open, for instance because a check in it failed and returned
        // early, ShowModal() would wait for ever. The failure is recorded with qFail(), which does
        // not return from here, so that Hide() still ends the showing.
        if (SettingsForm->ModalResult() == mrNone) {
            QTest::qFail("the window was not closed", __FILE__, __LINE__);
            SettingsForm->Hide();
        }
    });
    return SettingsForm->ShowModal();
}

int TestSettingsForm::ShowAndPress(TButton* button, const std::function<void()>& look)
{
    return ShowModalAnd([button, look] {
        if (look)
            look();
        // Reached even when a check inside look() fails, because such a check returns from look()
        // alone.
        button->click();
    });
}

// Each row gives one container and the names of its direct child widgets, joined by blanks. The
// two dialogs stand among the children of "PagePaths" because they are widgets owned by that page,
// although they open as windows of their own.
void TestSettingsForm::componentTree_data()
{
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("children"); // in creation order
    QTest::newRow("window") << "SettingsForm"
                            << "Button1 Button2 TabbedNotebook1";
    QTest::newRow("Encoders") << "PageEncoders"
                              << "RadioGroupEncoder RadioMode1 RadioMode2 CheckBoxBeep";
    QTest::newRow("Leech") << "PageLeech"
                           << "Label14";
    QTest::newRow("Paths") << "PagePaths"
                           << "Edit6 Label3 Edit1 Label4 Label5 Edit2 Edit3 Edit4 Edit5 Label1 "
                              "Label2 Label6 Button3Path SystemOpenDialog1 Button4Path "
                              "Button5Path ChangeDirDialog1 Button6OutPath Button7TempPath";
    QTest::newRow("About") << "PageAbout"
                           << "Label7 Label8 Label9 Label10 Label11 GroupBox1 Label15";
    // The search covers direct children only, so the two labels inside the frame do not appear in
    // the row for the "About" page and need this one.
    QTest::newRow("frame on About") << "GroupBox1"
                                    << "Label12 Label13";
}

void TestSettingsForm::componentTree()
{
    QFETCH(QString, parent);
    // findChild() looks among descendants and would not find the window itself, so the window's
    // own name is handled apart.
    QWidget* p = parent == QLatin1String("SettingsForm")
                     ? SettingsForm
                     : SettingsForm->findChild<QWidget*>(parent);
    QVERIFY(p);
    QStringList names;
    // A widget's child list follows the order of creation as long as nothing is raised or lowered.
    // The joined names must match in full, so a missing, additional or reordered child fails, and
    // a nameless one would show as a surplus blank.
    for (QWidget* w : p->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        names << w->objectName();
    QTEST(names.join(QLatin1Char(' ')), "children");
}

// One row per control, with the geometry relative to the control's parent. The two labels in
// GroupBox1 are therefore measured from the frame, not from the page.
void TestSettingsForm::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("font");       // regular, bold, underlined (bold and underlined)
    QTest::addColumn<QString>("background"); // colour name; empty: the kind's own
    QTest::addColumn<QString>("textColor");  // colour name; empty: the default

    auto row = [](const char* name, const char* kind, QRect geometry, const QString& text,
                  const char* hint, const char* font, const char* background = "",
                  const char* textColor = "") {
        // The control's name doubles as the row's name, so a failure report says which control is
        // wrong.
        QTest::newRow(name) << QString(name) << QString(kind) << geometry << text << QString(hint)
                            << QString(font) << QString(background) << QString(textColor);
    };
    const char* dlg = "clDlgWindow";
    const char* inactive = "clInactiveBorder";
    // The background of the path fields follows whether they can be edited: Edit1 and Edit5 have
    // this colour, while the read-only Edit2, Edit3, Edit4 and Edit6 have the inactive one.
    // editFieldsAtCreation() checks the matching read-only flags.
    const char* entry = "clEntryField";

    row("Button1", "TButton", {280, 470, 146, 36}, "OK", "Save settings and close window", "bold");
    row("Button2", "TButton", {35, 470, 161, 36}, "Discard changes",
        "Discard changes and close window", "bold");
    row("TabbedNotebook1", "TTabbedNotebook", {10, 5, 466, 461}, "", "", "bold");

    row("RadioGroupEncoder", "TRadioGroup", {20, 235, 391, 116},
        "Use this MP3 Encoder: ", "Which Encoder to Use? - Ignored for now..", "regular", dlg);
    row("RadioMode1", "TRadioGroup", {20, 125, 171, 91},
        " Run encoder in: ", "Select how would you like encoder to start", "regular", dlg);
    row("RadioMode2", "TRadioGroup", {20, 20, 171, 91}, " Focus:", "Should the encoder get focus?",
        "regular", dlg);
    row("CheckBoxBeep", "TCheckBox", {220, 56, 181, 20}, "Give beep when done",
        "Should I Loudly inform you that encoding is over??", "bold", dlg);

    row("Label14", "TLabel", {145, 176, 151, 20}, "NOTHING HERE YET!!", "", "bold", dlg);

    row("Label4", "TLabel", {20, 31, 96, 15}, "OS/2 L3Enc:", "", "regular", dlg);
    row("Edit1", "TEdit", {20, 49, 396, 22}, "", "Path to L3Enc for OS/2", "bold", entry);
    // One pixel wider than the other four "..." buttons, which are 40 wide. The row states the
    // real size, so do not level it out without changing the window too.
    row("Button3Path", "TButton", {370, 25, 41, 21}, "...", "", "bold");
    row("Label5", "TLabel", {20, 81, 91, 15}, "DOS L3Enc:", "", "regular", dlg);
    row("Edit2", "TEdit", {20, 99, 396, 22}, "", "Path to L3Enc for DOS", "bold", inactive);
    row("Button4Path", "TButton", {370, 75, 40, 21}, "...", "", "bold");
    row("Label1", "TLabel", {20, 129, 66, 20}, "ToMpg:", "", "regular", dlg);
    row("Edit3", "TEdit", {20, 149, 396, 22}, "", "Path to ToMpg.exe  - IGNORE FOR NOW !", "bold",
        inactive);
    row("Button5Path", "TButton", {370, 125, 40, 21}, "...", "", "bold");
    row("Label3", "TLabel", {20, 201, 51, 15}, "Leech:", "", "regular", dlg);
    row("Edit4", "TEdit", {20, 219, 396, 22}, "",
        "Path for temporary files from CD - here should be a lot of free space!  - IGNORE FOR "
        "NOW !",
        "bold", inactive);
    row("Label6", "TLabel", {20, 256, 61, 15}, "OutPut:", "", "regular", dlg);
    row("Edit5", "TEdit", {20, 274, 396, 22}, "", "Where should alll .mp3 files go?", "bold",
        entry);
    row("Button6OutPath", "TButton", {370, 250, 40, 21}, "...", "", "bold");
    row("Label2", "TLabel", {20, 314, 46, 20}, "Temp:", "", "regular", dlg);
    row("Edit6", "TEdit", {20, 334, 396, 22}, "", "Where is this CD gabber?  - IGNORE FOR NOW !",
        "bold", inactive);
    row("Button7TempPath", "TButton", {370, 310, 40, 21}, "...", "", "bold");

    row("Label7", "TLabel", {105, 56, 241, 20}, "Wavquill - Front End to L3enc", "", "underlined",
        dlg, "clYellow");
    // The literal is decoded as UTF-8, so the compiler has to store narrow strings in that
    // encoding for the sign to come out right.
    row("Label15", "TLabel", {170, 81, 61, 20}, QString::fromUtf8("\u00a9 2026"), "", "bold", dlg);
    row("Label11", "TLabel", {30, 111, 100, 20}, "Author:", "", "underlined", dlg, "clLime");
    // Wider than designed (96): the project's name would be cut off there.
    row("Label8", "TLabel", {85, 146, 216, 20}, "The Wavquill developers", "", "bold", dlg,
        "clOlive");
    row("Label9", "TLabel", {85, 171, 216, 20}, "Contact: see the README", "", "bold", dlg,
        "clOlive");
    row("Label10", "TLabel", {85, 196, 311, 20}, "Home page: see the README", "", "bold", dlg,
        "clOlive");
    row("GroupBox1", "TGroupBox", {20, 256, 396, 100}, "", "", "bold");
    row("Label12", "TLabel", {40, 30, 331, 20}, "THIS PROGRAM IS STILL UNDER CONSTRUCTION!", "",
        "bold", dlg, "clRed");
    row("Label13", "TLabel", {99, 60, 191, 20}, "! USE AT YOUR OWN RISK !", "", "bold", dlg,
        "clRed");
}

void TestSettingsForm::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, background);
    QFETCH(QString, textColor);
    QFETCH(QString, font);
    auto* w = SettingsForm->findChild<QWidget*>(name);
    QVERIFY(w);
    QTEST(QString::fromLatin1(w->metaObject()->className()), "kind");
    QTEST(w->geometry(), "geometry");
    QTEST(TextOf(w), "text");
    QTEST(w->toolTip(), "hint");

    // family() returns the name that was asked for, so this check does not need the font to be
    // installed. The bold face has a family name of its own and must also carry the bold flag;
    // "underlined" rows expect both of these plus the underline.
    QCOMPARE(w->font().family(),
             font == QLatin1String("regular") ? QString("WarpSans") : QString("WarpSans Bold"));
    QCOMPARE(w->font().pointSize(), 9);
    QCOMPARE(w->font().bold(), font != QLatin1String("regular"));
    QCOMPARE(w->font().underline(), font == QLatin1String("underlined"));

    // A line edit fills its background from the Base role, other widgets from Window, so the role
    // has to be chosen by kind before the colour is compared.
    if (!background.isEmpty()) {
        const QPalette::ColorRole role =
            qobject_cast<QLineEdit*>(w) ? QPalette::Base : QPalette::Window;
        QCOMPARE(w->palette().color(role), ColorByName(background));
    }
    // A row without a text colour still checks something: the control must have kept the
    // application's default.
    if (!textColor.isEmpty())
        QCOMPARE(w->palette().color(QPalette::WindowText), ColorByName(textColor));
    else
        QCOMPARE(w->palette().color(QPalette::WindowText),
                 QApplication::palette().color(QPalette::WindowText));
}

void TestSettingsForm::window()
{
    TSettingsForm* f = SettingsForm;
    QCOMPARE(f->windowTitle(), QString("Settings"));
    QCOMPARE(f->size(), QSize(465, 511));
    // Minimum and maximum equal to the size make the window one that cannot be resized.
    QCOMPARE(f->minimumSize(), QSize(465, 511));
    QCOMPARE(f->maximumSize(), QSize(465, 511));
    const Qt::WindowFlags flags = f->windowFlags();
    // The window type and the hints share one flags value, so the type is masked out before it is
    // compared.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
    QVERIFY(flags & Qt::WindowTitleHint);
    // A title bar is wanted, but without system menu, close, minimise or maximise button. That
    // leaves the two buttons and the keyboard as the user's ways to end the showing.
    QVERIFY(!(flags & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                       Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(f->palette().color(QPalette::Window), ColorByName("clAppWorkSpace"));
    QCOMPARE(f->Tag(), 0);

    // The position is checked after the window is exposed, because the frame and the final place
    // are known only then. One pixel of tolerance covers the rounding of a centre when a width or
    // height is even.
    f->show();
    QVERIFY(QTest::qWaitForWindowExposed(f));
    const QRect screen = f->screen()->geometry();
    QVERIFY(qAbs(f->frameGeometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(f->frameGeometry().center().y() - screen.center().y()) <= 1);
    // The notebook reaches 11 pixels past the right edge and is clipped there.
    QCOMPARE(f->TabbedNotebook1->geometry().right() + 1, 476);
    // In the notebook's own coordinates: the window is 465 wide and the notebook starts at 10, so
    // 455 columns remain visible. The height is uncut, because 5 + 461 = 466 lies within 511.
    QCOMPARE(f->TabbedNotebook1->visibleRegion().boundingRect(), QRect(0, 0, 455, 461));
}

void TestSettingsForm::notebookPages()
{
    TTabbedNotebook* book = SettingsForm->TabbedNotebook1;
    // The three lists run in parallel: entry i describes page i. Other tests select pages by these
    // numbers, 0 for "Encoders" and 2 for "Paths".
    const QStringList pages = {"PageEncoders", "PageLeech", "PagePaths", "PageAbout"};
    const QStringList titles = {"Encoders", "Leech", "Paths", "About"};
    const QStringList hints = {"Select encoder to use", "CD grabber settings",
                               "Paths to work-programs", "About This Program and it's Author"};
    QCOMPARE(book->count(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(book->widget(i)->objectName(), pages[i]);
        QCOMPARE(QString::fromLatin1(book->widget(i)->metaObject()->className()), QString("TPage"));
        QCOMPARE(book->tabText(i), titles[i]);
        QCOMPARE(book->tabToolTip(i), hints[i]);
    }
    // A new window has "About" in front. Tests that need the focus or the mouse on another page
    // must select that page first.
    QCOMPARE(book->PageIndex(), 3);
    QCOMPARE(book->tabBar()->font().bold(), true);
}

void TestSettingsForm::radioGroupsAtCreation_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("encoder") << "RadioGroupEncoder"
                             << QStringList{"L3Enc  for OS/2", "L3Enc  for DOS",
                                            "ToMPG  for Dos/Windows"};
    QTest::newRow("session") << "RadioMode1" << QStringList{"Full-Screen Session", "VIO - Window"};
    QTest::newRow("focus") << "RadioMode2" << QStringList{"BackGround", "ForeGround"};
}

void TestSettingsForm::radioGroupsAtCreation()
{
    QFETCH(QString, name);
    QFETCH(QStringList, items);
    auto* group = SettingsForm->findChild<TRadioGroup*>(name);
    QVERIFY(group);
    QCOMPARE(group->Items(), items);
    // All three groups start on item 0, before any showing. The stored options replace this later:
    // with the defaults of init() the two mode groups move to item 1.
    QCOMPARE(group->ItemIndex(), 0);
    for (int i = 0; i < items.size(); ++i) {
        QCOMPARE(group->Button(i)->text(), items[i]);
        // The notebook around the groups has a bold font, which child widgets would inherit; the
        // items must not.
        QVERIFY(!group->Button(i)->font().bold());
    }
    QVERIFY(!SettingsForm->CheckBoxBeep->isChecked());
}

void TestSettingsForm::editFieldsAtCreation()
{
    const QList<TEdit*> edits = {SettingsForm->Edit1, SettingsForm->Edit2, SettingsForm->Edit3,
                                 SettingsForm->Edit4, SettingsForm->Edit5, SettingsForm->Edit6};
    // In step with the list above: only Edit1 and Edit5 accept typing. The flag stops the user,
    // not setText(), which is how okWithoutEncoderPath() fills Edit2 and Edit3.
    const QList<bool> readOnly = {false, true, true, true, false, true};
    for (int i = 0; i < edits.size(); ++i) {
        QVERIFY(edits[i]->text().isEmpty());
        QCOMPARE(edits[i]->isReadOnly(), readOnly[i]);
        QCOMPARE(edits[i]->maxLength(), 255);
    }
}

void TestSettingsForm::dialogs()
{
    TSystemOpenDialog* open = SettingsForm->SystemOpenDialog1;
    QCOMPARE(open->Title(), QString("Select encoder"));
    QCOMPARE(open->OKName(), QString("Select"));
    QCOMPARE(open->DefaultExt(), QString("exe"));
    QVERIFY(open->FileName().isEmpty());
    TChangeDirDialog* dir = SettingsForm->ChangeDirDialog1;
    QCOMPARE(dir->Title(), QString("Set Directory"));
    QCOMPARE(dir->OKName(), QString("Set"));
    QCOMPARE(dir->DialogHeight(), 332);
    QVERIFY(dir->Directory().isEmpty());
    // Both dialogs exist from the window's creation on, but stay hidden and without a choice until
    // a button opens them.
    QVERIFY(!open->isVisible() && !dir->isVisible());
}

void TestSettingsForm::tabOrder()
{
    // This is the order in the focus chain, which also holds widgets the Tab key skips. Disabled
    // fields such as Edit2 are listed here but are absent from the stops of
    // everyStopOfTheTabChainShowsTheFocus().
    const QStringList order =
        QString("Button1 Button2 TabbedNotebook1 RadioGroupEncoder RadioMode1 RadioMode2 "
                "CheckBoxBeep Edit6 Edit1 Edit2 Edit3 Edit4 Edit5 Button3Path Button4Path "
                "Button5Path Button6OutPath Button7TempPath GroupBox1")
            .split(QLatin1Char(' '));
    QStringList seen;
    QWidget* w = SettingsForm->Button1;
    // The focus chain is a ring of all the window's widgets, including helpers such as the tab bar
    // and the single radio items. Names outside the expected list are passed over, and the walk
    // ends when it is back at "OK". The test comes at the bottom because the walk starts at the
    // widget that ends it.
    do {
        if (order.contains(w->objectName()) && !seen.contains(w->objectName()))
            seen << w->objectName();
        w = w->nextInFocusChain();
    } while (w != SettingsForm->Button1);
    QCOMPARE(seen, order);
}

// The Tab key stops once in each radio group, at its checked item, in the designed order.
void TestSettingsForm::tabKeyOnTheEncodersPage()
{
    // A hidden page's widgets cannot take the focus, and "About" is in front at the start.
    SettingsForm->TabbedNotebook1->setPageIndex(0);
    Activate(SettingsForm);
    QTabBar* tabs = SettingsForm->TabbedNotebook1->tabBar();
    tabs->setFocus();
    QCOMPARE(QApplication::focusWidget(), tabs);
    // Each stop by its group and item, or by its name.
    auto name = [](QWidget* w) {
        // Null for a widget that is not a button. It is used only when the parent is a radio
        // group, whose focusable children are its items.
        auto* item = qobject_cast<QAbstractButton*>(w);
        return qobject_cast<TRadioGroup*>(w->parentWidget())
                   ? w->parentWidget()->objectName() + ": " + item->text()
                   : w->objectName();
    };
    QStringList seen;
    for (int i = 0; i < 4; ++i) {
        // The key goes to whichever widget has the focus at that moment, so each step starts where
        // the last one ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen << name(QApplication::focusWidget());
    }
    // The stops follow from the stored options: false for full screen and for background selects
    // item 1 in both mode groups, and choice 0 selects the first encoder.
    QCOMPARE(seen, QStringList({"RadioGroupEncoder: L3Enc  for OS/2", "RadioMode1: VIO - Window",
                                "RadioMode2: ForeGround", "CheckBoxBeep"}));
    SettingsForm->Hide();
}

// Round the chain from "OK" by the Tab key: each stop's area differs between the window with
// the focus on it and with the focus on the next stop, whatever the style draws.
void TestSettingsForm::everyStopOfTheTabChainShowsTheFocus_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("stops");
    // "qt_tabwidget_tabbar" is the object name Qt gives to the tab bar inside a QTabWidget.
    QTest::newRow("Encoders") << 0
                              << QStringList({"Button1", "Button2", "qt_tabwidget_tabbar",
                                              "RadioGroupEncoder", "RadioMode1", "RadioMode2",
                                              "CheckBoxBeep"});
    // With encoder choice 0 the showing enables just Edit1 and Edit5 of the six fields, so Tab
    // skips the others. The "..." buttons are all stops, also those whose handlers do nothing.
    QTest::newRow("Paths") << 2
                           << QStringList({"Button1", "Button2", "qt_tabwidget_tabbar", "Edit1",
                                           "Edit5", "Button3Path", "Button4Path", "Button5Path",
                                           "Button6OutPath", "Button7TempPath"});
}

void TestSettingsForm::everyStopOfTheTabChainShowsTheFocus()
{
    QFETCH(int, page);
    QFETCH(QStringList, stops);
    SettingsForm->TabbedNotebook1->setPageIndex(page);
    // Set before the window is shown, because the showing reads it to enable the fields the
    // expected stops depend on.
    DlgEncoderChoice = 0;
    Activate(SettingsForm);
    SettingsForm->Button1->setFocus(Qt::MouseFocusReason);
    QStringList seen;
    QImage before = SettingsForm->grab().toImage();
    for (int i = 0; i < stops.size(); ++i) {
        QWidget* left = QApplication::focusWidget();
        QVERIFY(left);
        // A radio group's stop is its checked item.
        seen << (qobject_cast<TRadioGroup*>(left->parentWidget()) ? left->parentWidget() : left)
                    ->objectName();
        // The stop's rectangle in window coordinates, so that the same part can be cut from both
        // pictures. It is taken before the key press moves the focus away.
        const QRect area(left->mapTo(SettingsForm, QPoint()), left->size());
        QTest::keyClick(left, Qt::Key_Tab);
        const QImage after = SettingsForm->grab().toImage();
        // Equal pictures would mean that the user cannot see whether this stop has the focus.
        QVERIFY2(after.copy(area) != before.copy(area), qPrintable(seen.last()));
        before = after;
    }
    // The loop pressed Tab once per expected stop, seven times for "Encoders", so besides the
    // order this proves the ring is closed: the focus must be back on "OK".
    QCOMPARE(seen, stops);
    QCOMPARE(QApplication::focusWidget(), SettingsForm->Button1);
    SettingsForm->Hide();
}

void TestSettingsForm::bindings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<int>("handlers");
    // SIGNAL() strings, because ReceiverCount::Of() passes them on to receivers(), which expects
    // that form.
    const QByteArray click = SIGNAL(OnClick());
    const QByteArray change = SIGNAL(OnChange());
    QTest::newRow("window showing") << "SettingsForm" << QByteArray(SIGNAL(OnShow())) << 1;
    // The window refills its controls when it is shown and has nothing bound to activation.
    // reactivationKeepsTheChoice() relies on this: coming back from another window must not undo
    // what the user chose.
    QTest::newRow("window activation") << "SettingsForm" << QByteArray(SIGNAL(OnActivate())) << 0;
    // A bound handler need not do anything visible. Button4Path, Button5Path, Button7TempPath,
    // RadioGroupEncoder, Label3 and Label6 are also in idleHandlersChangeNothing(), which checks
    // that theirs have no effect.
    for (const char* bound :
         {"Button1", "Button2", "RadioGroupEncoder", "Label3", "Label6", "Button3Path",
          "Button4Path", "Button5Path", "Button6OutPath", "Button7TempPath"})
        QTest::newRow(bound) << bound << click << 1;
    QTest::newRow("Edit1") << "Edit1" << change << 1;
    QTest::newRow("Edit6") << "Edit6" << change << 1;
    for (const char* unbound : {"RadioMode1", "RadioMode2", "CheckBoxBeep", "Label1", "Label2",
                                "Label4", "Label5", "Label7", "Label8", "Label9", "Label10",
                                "Label11", "Label12", "Label13", "Label14", "Label15"})
        QTest::newRow(unbound) << unbound << click << 0;
    for (const char* unbound : {"Edit2", "Edit3", "Edit4", "Edit5"})
        QTest::newRow(unbound) << unbound << change << 0;
}

void TestSettingsForm::bindings()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, event);
    QObject* control = name == QLatin1String("SettingsForm")
                           ? static_cast<QObject*>(SettingsForm)
                           : SettingsForm->findChild<QObject*>(name);
    QVERIFY(control);
    // Counts all connections to the signal, so a second handler, or the same one connected twice,
    // fails here as well as a missing one.
    QTEST(ReceiverCount::Of(control, event.constData()), "handlers");
}

void TestSettingsForm::showingSetsOptionsAndEnabling_data()
{
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<bool>("background");
    QTest::addColumn<bool>("beep");
    QTest::addColumn<int>("choice");
    QTest::newRow("first encoder, windowed, foreground, beep") << false << false << true << 0;
    QTest::newRow("DOS encoder, full screen, background") << true << true << false << 1;
    QTest::newRow("ToMPG, full screen, foreground, beep") << true << false << true << 2;
    // The groups and the enabling know the choices 0 to 2. With 3 the showing must leave the
    // encoder group and the fields as they were.
    QTest::newRow("choice out of range") << false << true << false << 3;
}

void TestSettingsForm::showingSetsOptionsAndEnabling()
{
    QFETCH(bool, fullScreen);
    QFETCH(bool, background);
    QFETCH(bool, beep);
    QFETCH(int, choice);
    TSettingsForm* f = SettingsForm;
    // The opposite of what the enabling table gives, so an untouched field shows.
    const QList<TEdit*> edits = {f->Edit1, f->Edit2, f->Edit3, f->Edit4, f->Edit5, f->Edit6};
    const QList<bool> enabledByTable = {true, false, false, false, true, false};
    // Each field starts in the opposite state, for example Edit1 disabled and Edit2 enabled. A
    // field the showing forgot would keep that state and be noticed.
    for (int i = 0; i < edits.size(); ++i)
        edits[i]->setEnabled(!enabledByTable[i]);
    f->RadioGroupEncoder->setItemIndex(1);
    f->Edit1->setText("keep me");
    DlgFullScreen = fullScreen;
    DlgBackground = background;
    DlgBeepWhenDone = beep;
    DlgEncoderChoice = quint8(choice);

    Activate(f);

    const bool inRange = choice <= 2;
    // The enabling is the same for the choices 0, 1 and 2. For choice 3 the reversed states set
    // above must survive, and the encoder group stays on the item 1 selected above.
    for (int i = 0; i < edits.size(); ++i)
        QCOMPARE(edits[i]->isEnabled(), inRange ? enabledByTable[i] : !enabledByTable[i]);
    QCOMPARE(f->RadioGroupEncoder->ItemIndex(), inRange ? choice : 1);
    // A set option is the first item: full screen is item 0 and a window item 1, background is
    // item 0 and foreground item 1.
    QCOMPARE(f->RadioMode1->ItemIndex(), fullScreen ? 0 : 1);
    QCOMPARE(f->RadioMode2->ItemIndex(), background ? 0 : 1);
    QCOMPARE(f->CheckBoxBeep->isChecked(), beep);
    // The showing fills the options but leaves the path text alone.
    QCOMPARE(f->Edit1->text(), QString("keep me"));
}

// Away to another window and back, minimised and restored: what the user chose stays; the next
// showing puts the stored values back.
void TestSettingsForm::reactivationKeepsTheChoice()
{
    TSettingsForm* f = SettingsForm;
    // Together with the defaults of init() this stores items 1 and 1 for the modes, encoder 1 and
    // a checked beep box. The clicks below choose the opposite modes, encoder 2 and no beep, so a
    // refill would be visible in each control.
    DlgEncoderChoice = 1;
    DlgBeepWhenDone = true;
    Activate(f);
    f->RadioMode1->Button(0)->click();
    f->RadioMode2->Button(0)->click();
    f->RadioGroupEncoder->Button(2)->click();
    f->CheckBoxBeep->click();
    // The keys are delivered straight to the field, so its page need not be in front.
    QTest::keyClicks(f->Edit5, "typed");

    QWidget other;
    Activate(&other);
    QVERIFY(!f->isActiveWindow());
    Activate(f);

    QCOMPARE(f->RadioMode1->ItemIndex(), 0);
    QCOMPARE(f->RadioMode2->ItemIndex(), 0);
    QCOMPARE(f->RadioGroupEncoder->ItemIndex(), 2);
    QVERIFY(!f->CheckBoxBeep->isChecked());
    QCOMPARE(f->Edit5->text(), QString("typed"));

    // Minimised and restored, as from the task bar: the window is hidden and shown again by the
    // window system (events a refill on every showing would act on), and the choice stays.
    struct ShowCount : QObject
    {
        int shown = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            // Adds one for each show event and returns false, so that the window still receives
            // the event.
            shown += e->type() == QEvent::Show;
            return false;
        }
    } count;
    f->installEventFilter(&count);
    f->showMinimized();
    QTRY_VERIFY(f->isMinimized());
    f->showNormal();
    QTRY_VERIFY(!f->isMinimized());
    Activate(f);
    f->removeEventFilter(&count);
    // Without a show event in between, the checks below would prove nothing about windows that are
    // hidden and shown again.
    QVERIFY(count.shown > 0);
    QCOMPARE(f->RadioMode1->ItemIndex(), 0);
    QCOMPARE(f->RadioMode2->ItemIndex(), 0);
    QCOMPARE(f->RadioGroupEncoder->ItemIndex(), 2);
    QVERIFY(!f->CheckBoxBeep->isChecked());
    QCOMPARE(f->Edit5->text(), QString("typed"));

    // A real hiding followed by a new showing, unlike the minimising above. The stored values come
    // back because the clicks changed the controls, not the Dlg* variables.
    f->Hide();
    Activate(f);
    QCOMPARE(f->RadioMode1->ItemIndex(), 1);
    QCOMPARE(f->RadioMode2->ItemIndex(), 1);
    QCOMPARE(f->RadioGroupEncoder->ItemIndex(), 1);
    QVERIFY(f->CheckBoxBeep->isChecked());
}

// Every "..." dialog that works, confirmed or cancelled, in a modal showing ended by "OK" or
// "Discard changes": the choice on "Encoders" is what "OK" saves; after "Discard changes" the
// file is as it was, and the next showing has the stored values again.
void TestSettingsForm::choiceKeptThroughTheDialogs_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<bool>("ok");
    // Two buttons, two answers and two endings give eight rows, with names such as "Button3Path,
    // confirmed, OK".
    for (const char* dialog : {"Button3Path", "Button6OutPath"}) {
        for (const bool confirmed : {true, false}) {
            for (const bool ok : {true, false})
                QTest::addRow("%s, %s, %s", dialog, confirmed ? "confirmed" : "cancelled",
                              ok ? "OK" : "Discard changes")
                    << dialog << confirmed << ok;
        }
    }
}

void TestSettingsForm::choiceKeptThroughTheDialogs()
{
    QFETCH(QString, dialog);
    QFETCH(bool, confirmed);
    QFETCH(bool, ok);
    PutFile(OldFile);
    SettingsForm->Edit1->setText("l3enc");
    SettingsForm->Edit5->setText("out");
    QVERIFY(QDir::current().mkdir("chosen"));
    const QString chosen = QDir::current().absoluteFilePath("chosen");
    // The dialog's own window comes and goes, as the real one's does: the settings window is
    // activated again when it has closed.
    SetDialogAnswer([&](TComponent* asked) -> std::optional<QString> {
        // The function refers to locals of this test. It is not called after the test ends, since
        // cleanup() replaces it first.
        asked_ << asked;
        QWidget window(SettingsForm, Qt::Dialog);
        Activate(&window);
        window.hide();
        Activate(SettingsForm);
        if (!confirmed)
            return std::nullopt;
        return chosen;
    });
    TSettingsForm* f = SettingsForm;
    const int result = ShowModalAnd([&] {
        f->RadioMode1->Button(0)->click();
        f->RadioMode2->Button(0)->click();
        f->RadioGroupEncoder->Button(2)->click();
        f->CheckBoxBeep->click();
        f->TabbedNotebook1->setPageIndex(2);
        f->findChild<TButton*>(dialog)->click();
        // A failed check leaves only this function; ShowModalAnd() then finds the window open and
        // hides it.
        QCOMPARE(asked_.size(), 1);
        (ok ? f->Button1 : f->Button2)->click();
    });
    QCOMPARE(result, ok ? int(mrOk) : int(mrCancel));
    // Only the field that belongs to the pressed button takes the answer. The chosen name is a
    // folder that exists, so the encoder field gets it as it is, without the extension that a
    // missing file would receive.
    const QString encoder = dialog == "Button3Path" && confirmed ? chosen : "l3enc";
    const QString output = dialog == "Button6OutPath" && confirmed ? chosen : "out";
    // The clicks chose item 0 in both modes and encoder 2, and turned the beep on from its stored
    // false, hence F, B, Y, 2.
    if (ok)
        QCOMPARE(FileBytes(),
                 (encoder + "\r\n\r\n\r\n\r\n" + output + "\r\n\r\nF\r\nB\r\nY\r\n2\r\n").toUtf8());
    else
        QCOMPARE(FileBytes(), OldFile);

    // The second showing starts from the stored options again, hence W, F, N, 0 even after an "OK"
    // that had saved others. The path fields are not refilled, so a folder or encoder taken from a
    // dialog is still there after "Discard changes" too.
    QCOMPARE(ShowAndPress(f->Button1), int(mrOk));
    QCOMPARE(FileBytes(),
             (encoder + "\r\n\r\n\r\n\r\n" + output + "\r\n\r\nW\r\nF\r\nN\r\n0\r\n").toUtf8());
}

void TestSettingsForm::okSavesAndCloses_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<bool>("background");
    QTest::addColumn<bool>("beep");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("first-start values")
        << "l3enc.exe"
        << "/home/you/Music" << false << false << true << 0
        << QByteArray("l3enc.exe\r\n\r\n\r\n\r\n/home/you/Music\r\n\r\nW\r\nF\r\nY\r\n0\r\n");
    // The text goes into the file exactly as typed: "~" is not expanded, and the blanks of the
    // last row are not trimmed.
    QTest::newRow("home folder as typed")
        << "~/bin/l3enc"
        << "~/Music" << false << false << true << 0
        << QByteArray("~/bin/l3enc\r\n\r\n\r\n\r\n~/Music\r\n\r\nW\r\nF\r\nY\r\n0\r\n");
    QTest::newRow("old first-start folder")
        << "l3enc.exe"
        << "c:\\" << false << false << true << 0
        << QByteArray("l3enc.exe\r\n\r\n\r\n\r\nc:\\\r\n\r\nW\r\nF\r\nY\r\n0\r\n");
    QTest::newRow("every option the other way")
        << "/usr/local/bin/l3enc"
        << "/music/out dir" << true << true << false << 2
        << QByteArray(
               "/usr/local/bin/l3enc\r\n\r\n\r\n\r\n/music/out dir\r\n\r\nF\r\nB\r\nN\r\n2\r\n");
    QTest::newRow("blanks kept") << " l3enc "
                                 << "" << false << true << false << 1
                                 << QByteArray(
                                        " l3enc \r\n\r\n\r\n\r\n\r\n\r\nW\r\nB\r\nN\r\n1\r\n");
}

void TestSettingsForm::okSavesAndCloses()
{
    QFETCH(QString, encoder);
    QFETCH(QString, output);
    QFETCH(bool, fullScreen);
    QFETCH(bool, background);
    QFETCH(bool, beep);
    QFETCH(int, choice);
    DlgFullScreen = fullScreen;
    DlgBackground = background;
    DlgBeepWhenDone = beep;
    DlgEncoderChoice = quint8(choice);
    // An existing file with other content shows that a save replaces it as a whole.
    PutFile(OldFile);
    SettingsForm->Edit1->setText(encoder);
    SettingsForm->Edit5->setText(output);

    QCOMPARE(ShowAndPress(SettingsForm->Button1), int(mrOk));

    QVERIFY(!SettingsForm->isVisible());
    QTEST(FileBytes(), "file");
    QVERIFY(messages_.isEmpty());
}

void TestSettingsForm::okSavesWhatTheControlsShow()
{
    // The box is checked by the showing, so the one click in the function below clears it and the
    // file gets N.
    DlgBeepWhenDone = true;
    TSettingsForm* f = SettingsForm;
    f->Edit1->setText("l3enc");
    const int result = ShowAndPress(f->Button1, [f] {
        f->RadioMode1->Button(0)->click();
        f->RadioMode2->Button(0)->click();
        f->CheckBoxBeep->click();
        f->RadioGroupEncoder->Button(2)->click();
        QTest::keyClicks(f->Edit5, "e:\\mp3");
    });
    QCOMPARE(result, int(mrOk));
    QCOMPARE(FileBytes(), QByteArray("l3enc\r\n\r\n\r\n\r\ne:\\mp3\r\n\r\nF\r\nB\r\nN\r\n2\r\n"));
}

// Lines 2, 3, 4 and 6 have no field that shows or changes them: a save writes them as the file
// held them when it was read, byte for byte, or empty when there was no file.
void TestSettingsForm::okKeepsTheLinesNoFieldShows_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: none
    QTest::addColumn<QByteArray>("saved");
    // The options that every row ends with. The test selects them by hand, so the first row's
    // file, which holds F, B, Y, 1, is saved with W, F, N, 0 while its paths stay.
    const QByteArray tail = "W\r\nF\r\nN\r\n0\r\n";
    QTest::newRow("paths of the old encoders")
        << QByteArray("l3enc\r\nC:\\DOS\\L3ENC.EXE\r\nC:\\TOMPG\\TOMPG.EXE\r\nD:\\LEECH\r\nout\r\n"
                      "D:\\TEMP\r\nF\r\nB\r\nY\r\n1\r\n")
        << "l3enc\r\nC:\\DOS\\L3ENC.EXE\r\nC:\\TOMPG\\TOMPG.EXE\r\nD:\\LEECH\r\nout\r\nD:"
           "\\TEMP\r\n" +
               tail;
    // Bytes such as \xDC followed by a letter are not valid UTF-8, so decoding and encoding the
    // lines as UTF-8 would damage them. When adding rows, note that a hex escape swallows all hex
    // digits after it: "\xDCR" works because R is none, but "\xDCE" would need the literal split.
    QTest::newRow("Latin-1")
        << QByteArray(
               "l3enc\r\nC:\\J\xDCRGEN\\L3ENC.EXE\r\nC:\\M\xDCSIK\r\nD:\\\xC9T\xC9\r\nout\r\n"
               "D:\\TEMP\xA0\xFF\r\nW\r\nF\r\nN\r\n0\r\n")
        << "l3enc\r\nC:\\J\xDCRGEN\\L3ENC.EXE\r\nC:\\M\xDCSIK\r\nD:\\\xC9T\xC9\r\nout\r\n"
           "D:\\TEMP\xA0\xFF\r\n" +
               tail;
    QTest::newRow("UTF-8, blanks")
        << QByteArray("l3enc\r\n /home/j\xC3\xBCrgen \r\n\r\n\t\r\nout\r\n\xE2\x82\xAC\r\n")
        << "l3enc\r\n /home/j\xC3\xBCrgen \r\n\r\n\t\r\nout\r\n\xE2\x82\xAC\r\n" + tail;
    // Longer than a field holds, and line ends of another system; the save writes CR LF.
    QTest::newRow("300 bytes, LF line ends")
        << "l3enc\n" + QByteArray(300, 'd') + "\n\n\xE9\nout\nt\n"
        << "l3enc\r\n" + QByteArray(300, 'd') + "\r\n\r\n\xE9\r\nout\r\nt\r\n" + tail;
    // The fifth line has no line end and the sixth is missing; the save completes the file with an
    // empty sixth line and the options.
    QTest::newRow("five lines") << QByteArray("l3enc\r\ndos\r\ntompg\r\nleech\r\nout")
                                << "l3enc\r\ndos\r\ntompg\r\nleech\r\nout\r\n\r\n" + tail;
    QTest::newRow("no file") << QByteArray() << "l3enc\r\n\r\n\r\n\r\nout\r\n\r\n" + tail;
}

void TestSettingsForm::okKeepsTheLinesNoFieldShows()
{
    QFETCH(QByteArray, file);
    // Read as at start-up; the main window fills the two path fields from what was read.
    QString encoder = QStringLiteral("l3enc");
    if (!file.isEmpty()) {
        PutFile(file);
        ReadSettingsFile(encoder);
    } else {
        // With no file the read throws. The encoder name is then assigned again, so the rest does
        // not depend on what the failed call left in it.
        QVERIFY_THROWS_EXCEPTION(EInOutError, ReadSettingsFile(encoder));
        encoder = QStringLiteral("l3enc");
    }
    TSettingsForm* f = SettingsForm;
    f->Edit1->setText(encoder);
    f->Edit5->setText("out");
    const int result = ShowAndPress(f->Button1, [f] {
        // The kept lines must not leak into the fields, even when the file had text for them.
        for (TEdit* e : {f->Edit2, f->Edit3, f->Edit4, f->Edit6})
            QVERIFY(e->text().isEmpty());
        f->RadioMode1->Button(1)->click();
        f->RadioMode2->Button(1)->click();
        // A click toggles the box, so it is pressed only when the showing has checked it. For the
        // radio groups a click on the wanted item is enough.
        if (f->CheckBoxBeep->isChecked())
            f->CheckBoxBeep->click();
        f->RadioGroupEncoder->Button(0)->click();
    });
    QCOMPARE(result, int(mrOk));
    QTEST(FileBytes(), "saved");

    // Saved again, from the file just written: the same bytes.
    const QByteArray saved = FileBytes();
    // No control is touched this time, so the options shown must also agree with the file for the
    // bytes to stay equal.
    ReadSettingsFile(encoder);
    QCOMPARE(ShowAndPress(f->Button1), int(mrOk));
    QCOMPARE(FileBytes(), saved);
}

void TestSettingsForm::okHandlerHidesTheWindow()
{
    SettingsForm->Edit1->setText("l3enc");
    Activate(SettingsForm);
    // The window is shown without ShowModal() here, so the hiding and the result come from the
    // button's handler and not from the end of a modal loop.
    SettingsForm->Button1->click();
    QVERIFY(!SettingsForm->isVisible());
    QCOMPARE(SettingsForm->ModalResult(), int(mrOk));
    QVERIFY(FileBytes().startsWith("l3enc\r\n"));
}

void TestSettingsForm::okWithoutEncoderPath_data()
{
    QTest::addColumn<QString>("edit1");
    QTest::addColumn<QString>("edit2");
    QTest::addColumn<QString>("edit3");
    QTest::addColumn<bool>("refused");
    QTest::newRow("all three empty") << ""
                                     << ""
                                     << "" << true;
    // The check is for empty text, without trimming. Two blanks therefore pass and are saved as
    // the first line.
    QTest::newRow("blanks count as a path") << "  "
                                            << ""
                                            << "" << false;
    QTest::newRow("only the DOS path") << ""
                                       << "dos.exe"
                                       << "" << false;
    QTest::newRow("only the ToMpg path") << ""
                                         << ""
                                         << "tompg.exe" << false;
}

void TestSettingsForm::okWithoutEncoderPath()
{
    QFETCH(QString, edit1);
    QFETCH(QString, edit2);
    QFETCH(QString, edit3);
    QFETCH(bool, refused);
    PutFile(OldFile);
    SettingsForm->Edit1->setText(edit1);
    SettingsForm->Edit2->setText(edit2);
    SettingsForm->Edit3->setText(edit3);
    SettingsForm->Edit5->setText("out");

    // The window closes with the same result whether or not the paths were refused. A refusal
    // shows in the message and in the file, which is not written.
    QCOMPARE(ShowAndPress(SettingsForm->Button1), int(mrOk));

    QVERIFY(!SettingsForm->isVisible());
    if (refused) {
        QCOMPARE(messages_, QStringList{"You have to set path to at least one encoder!\n\r"
                                        "Encoding probably will not work otherwise!"});
        QCOMPARE(FileBytes(), OldFile);
    } else {
        QVERIFY(messages_.isEmpty());
        // The read-only fields' text is not saved: their lines are as the file held them.
        QCOMPARE(FileBytes(), (edit1 + "\r\n\r\n\r\n\r\nout\r\n\r\nW\r\nF\r\nN\r\n0\r\n").toUtf8());
    }
}

void TestSettingsForm::failedSaveIsReportedAndStillOk()
{
    PutFile(OldFile);
    // The path alone is longer than the limit of 8 used below, so the save cannot fit.
    SettingsForm->Edit1->setText("/usr/local/bin/a-long-encoder-path");
    const int result = ShowModalAnd([] {
        // Armed for the click only: the save is the one write that happens under it.
        FileSizeLimit limit(8);
        SettingsForm->Button1->click();
    });
    QCOMPARE(result, int(mrOk));
    QVERIFY(!SettingsForm->isVisible());
    // value() gives an empty string when nothing was reported, so a missing message fails the
    // comparison instead of reading past the end of the list.
    QCOMPARE(messages_.value(0), "Cannot save settings file Wavquill.ini: " +
                                     QString::fromLocal8Bit(std::strerror(EFBIG)));
    // The failed save must leave the earlier file whole, and the listing after it, hidden files
    // included, must show no leftover from the attempt.
    QCOMPARE(FileBytes(), OldFile);
    QCOMPARE(QDir::current().entryList(QDir::Files | QDir::Hidden), QStringList{"Wavquill.ini"});
}

void TestSettingsForm::discardClosesWithoutSaving()
{
    SettingsForm->Edit1->setText("l3enc");
    QCOMPARE(ShowAndPress(SettingsForm->Button2), int(mrCancel));
    QVERIFY(!SettingsForm->isVisible());
    // The folder was empty at the start, so any file here would have come from the discarded
    // showing.
    QVERIFY(!QFile::exists(QString::fromLatin1(SettingsFileName)));
    QVERIFY(messages_.isEmpty());
}

// Return and Enter press the focused button, else "OK"; Escape is "Discard changes".
void TestSettingsForm::keysConfirmAndDiscard_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    QTest::newRow("Return in the encoder field") << "Edit1" << int(Qt::Key_Return) << int(mrOk);
    QTest::newRow("Enter in the output field") << "Edit5" << int(Qt::Key_Enter) << int(mrOk);
    QTest::newRow("Return on a radio item") << "RadioMode2" << int(Qt::Key_Return) << int(mrOk);
    QTest::newRow("Return on OK") << "Button1" << int(Qt::Key_Return) << int(mrOk);
    QTest::newRow("Return on Discard changes") << "Button2" << int(Qt::Key_Return) << int(mrCancel);
    QTest::newRow("Escape in the encoder field") << "Edit1" << int(Qt::Key_Escape) << int(mrCancel);
    QTest::newRow("Escape on OK") << "Button1" << int(Qt::Key_Escape) << int(mrCancel);
}

void TestSettingsForm::keysConfirmAndDiscard()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, result);
    SettingsForm->Edit1->setText("l3enc");
    const int got = ShowModalAnd([focus, key] {
        QWidget* target = SettingsForm->findChild<QWidget*>(focus);
        // A group is reached through its checked item, so that item gets the focus and the key.
        if (auto* group = qobject_cast<TRadioGroup*>(target))
            target = group->Button(group->ItemIndex());
        QWidget* page = target;
        // Climbs from the control to the notebook page that holds it; indexOf() is negative for
        // anything that is not a page. From Edit1 this ends at "PagePaths", while from "Button1"
        // it runs past the window to null, and no page is selected.
        while (page && SettingsForm->TabbedNotebook1->indexOf(page) < 0)
            page = page->parentWidget();
        if (page)
            SettingsForm->TabbedNotebook1->setCurrentWidget(page);
        // Works only after the page has been brought to the front, since a widget on a hidden page
        // does not receive the focus.
        target->setFocus();
        QCOMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key(key));
    });
    QCOMPARE(got, result);
    // The file appears exactly when the result is mrOk, because the folder had none before.
    QCOMPARE(QFile::exists(QString::fromLatin1(SettingsFileName)), result == mrOk);
}

// At the first start "Discard changes" is hidden: Escape leaves the window open.
void TestSettingsForm::escapeDoesNothingWithoutDiscard()
{
    SettingsForm->Edit1->setText("l3enc");
    // A child that was hidden explicitly stays hidden when its window is shown.
    SettingsForm->Button2->hide();
    const int got = ShowModalAnd([] {
        SettingsForm->Edit1->setFocus();
        QTest::keyClick(SettingsForm->Edit1, Qt::Key_Escape);
        QVERIFY(SettingsForm->isVisible());
        QCOMPARE(SettingsForm->ModalResult(), int(mrNone));
        // Ends the showing in the regular way after Escape has been found to do nothing.
        SettingsForm->Button1->click();
    });
    QCOMPARE(got, int(mrOk));
}

// Names relative to the current folder; "+" at the start: the file exists.
void TestSettingsForm::encoderButtonFillsField_data()
{
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<QString>("field");
    QTest::newRow("existing without extension") << std::optional<QString>("+l3enc") << "l3enc";
    QTest::newRow("missing without extension") << std::optional<QString>("l3enc") << "l3enc.exe";
    QTest::newRow("with extension") << std::optional<QString>("lame.bin") << "lame.bin";
    // An empty field name stands for no change: the text typed before must remain.
    QTest::newRow("cancelled") << std::optional<QString>() << "";
}

void TestSettingsForm::encoderButtonFillsField()
{
    QFETCH(std::optional<QString>, answer);
    QFETCH(QString, field);
    // The mark is cut off before the file is created. The file object ends with this block, so the
    // file is closed when the button is pressed.
    if (answer && answer->startsWith('+')) {
        answer->remove(0, 1);
        QFile file(*answer);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // The dialog delivers full paths, so the answer is made absolute as well.
    if (answer)
        answer = QDir::current().absoluteFilePath(*answer);
    SetDialogAnswer([&](TComponent* dialog) {
        asked_ << dialog;
        return answer;
    });
    SettingsForm->Edit1->setText("as typed");
    Activate(SettingsForm);
    SettingsForm->Button3Path->click();
    QCOMPARE(asked_, QList<TComponent*>{SettingsForm->SystemOpenDialog1});
    // The extension is added to a name without one whose file is missing: "l3enc" becomes
    // "l3enc.exe" in the current folder. If the file exists, or the name has an extension like
    // "lame.bin", the answer is taken unchanged.
    QCOMPARE(SettingsForm->Edit1->text(),
             field.isEmpty() ? QString("as typed") : QDir::current().absoluteFilePath(field));
    QVERIFY(messages_.isEmpty());
}

// The real dialog opens on the encoder chosen before, a file without extension, and can
// confirm it again.
void TestSettingsForm::encoderDialogOpensOnTheChosenFile()
{
    const QString encoder = QDir::current().absoluteFilePath("l3enc");
    QFile file(encoder);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    file.close();
    // The first press uses a prepared answer to make the window remember the encoder. The second
    // one then opens the real dialog.
    SetDialogAnswer([&](TComponent*) { return std::optional<QString>(encoder); });
    Activate(SettingsForm);
    SettingsForm->Button3Path->click();
    QCOMPARE(SettingsForm->Edit1->text(), encoder);

    // Without an answer function the real file dialog is shown.
    SetDialogAnswer({});
    // The headless platform says so when a dialog is shown.
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
    QStringList preselected;
    bool canConfirm = false;
    // Queued before the button is pressed, because the press returns only after the dialog has
    // closed. The function runs in the dialog's own event loop.
    QTimer::singleShot(0, SettingsForm, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Read before anything is clicked, so this is what the dialog selected by itself.
        preselected = dialog->selectedFiles();
        const auto* buttons = dialog->findChild<QDialogButtonBox*>();
        QPushButton* select = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        canConfirm = select && select->isEnabled() && select->text() == "Select";
        // Both branches close the dialog; left open, it would keep the click below from returning.
        if (canConfirm)
            select->click();
        else
            dialog->reject();
    });
    // Different text in the field makes sure that the encoder found there afterwards came from the
    // dialog.
    SettingsForm->Edit1->setText("changed");
    SettingsForm->Button3Path->click();
    QCOMPARE(preselected, QStringList{encoder});
    QVERIFY(canConfirm);
    QCOMPARE(SettingsForm->Edit1->text(), encoder);
    QCOMPARE(SettingsForm->SystemOpenDialog1->FileName(), encoder);
}

void TestSettingsForm::outputFolderButtonFillsField_data()
{
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<QString>("field");
    // A slash at the end is dropped, except for the root folder, where nothing would be left.
    QTest::newRow("trailing slash") << std::optional<QString>("/music/mp3/") << "/music/mp3";
    QTest::newRow("root") << std::optional<QString>("/") << "/";
    QTest::newRow("cancelled") << std::optional<QString>() << "d:\\as typed";
}

void TestSettingsForm::outputFolderButtonFillsField()
{
    QFETCH(std::optional<QString>, answer);
    SetDialogAnswer([&](TComponent* dialog) {
        asked_ << dialog;
        return answer;
    });
    const QString current = QDir::currentPath();
    SettingsForm->Edit5->setText("d:\\as typed");
    Activate(SettingsForm);
    SettingsForm->Button6OutPath->click();
    QCOMPARE(asked_, QList<TComponent*>{SettingsForm->ChangeDirDialog1});
    QTEST(SettingsForm->Edit5->text(), "field");
    // The settings file is named relative to the current folder, so picking an output folder must
    // not move the process there.
    QCOMPARE(QDir::currentPath(), current);
}

void TestSettingsForm::folderChoiceKeepsTheSettingsFileWhereItIsRead()
{
    QVERIFY(QDir::current().mkdir("chosen"));
    const QString chosen = QDir::current().absoluteFilePath("chosen");
    SetDialogAnswer([&](TComponent*) { return std::optional<QString>(chosen); });
    SettingsForm->Edit1->setText("l3enc");
    // The folder is picked and "OK" pressed in the same showing. Had the choice changed the
    // current folder, the save would land in "chosen".
    const int result =
        ShowAndPress(SettingsForm->Button1, [] { SettingsForm->Button6OutPath->click(); });
    QCOMPARE(result, int(mrOk));
    QCOMPARE(SettingsForm->Edit5->text(), chosen);
    QCOMPARE(FileBytes(),
             ("l3enc\r\n\r\n\r\n\r\n" + chosen + "\r\n\r\nW\r\nF\r\nN\r\n0\r\n").toUtf8());
    QVERIFY(!QFile::exists("chosen/" + QString::fromLatin1(SettingsFileName)));
}

void TestSettingsForm::idleHandlersChangeNothing()
{
    TSettingsForm* f = SettingsForm;
    DlgEncoderChoice = 0;
    Activate(f);
    f->Edit1->setText("l3enc");
    f->Edit5->setText("out");
    // A snapshot of the texts, with "+" or "-" for enabled or disabled, the modes, the beep box
    // and the page. The encoder group is left out because the test changes it on purpose.
    auto state = [f] {
        QStringList s;
        for (TEdit* e : {f->Edit1, f->Edit2, f->Edit3, f->Edit4, f->Edit5, f->Edit6})
            s << e->text() + (e->isEnabled() ? "+" : "-");
        s << QString::number(f->RadioMode1->ItemIndex())
          << QString::number(f->RadioMode2->ItemIndex())
          << QString::number(f->CheckBoxBeep->isChecked())
          << QString::number(f->TabbedNotebook1->PageIndex());
        return s;
    };
    const QStringList before = state();

    for (TButton* b : {f->Button4Path, f->Button5Path, f->Button7TempPath}) {
        // click() does nothing on a disabled button, so without this check the test could pass
        // without running the handler.
        QVERIFY(b->isEnabled());
        b->click();
    }
    // The labels are clicked with the mouse and must be visible for that. Page 3 is put back
    // afterwards because the snapshot contains the page number.
    f->TabbedNotebook1->setPageIndex(2);
    QTest::mouseClick(f->Label3, Qt::LeftButton);
    QTest::mouseClick(f->Label6, Qt::LeftButton);
    f->TabbedNotebook1->setPageIndex(3);
    // Choosing another encoder changes the group's own item only. The fields are enabled by the
    // next showing, not by this click.
    f->RadioGroupEncoder->Button(1)->click();

    QCOMPARE(f->RadioGroupEncoder->ItemIndex(), 1);
    QCOMPARE(state(), before);
    QVERIFY(asked_.isEmpty());
    QVERIFY(messages_.isEmpty());
    QVERIFY(f->isVisible());
    QVERIFY(!QFile::exists(QString::fromLatin1(SettingsFileName)));
}

// The test class is defined in a source file and uses Q_OBJECT, so the generated code has to be
// included below, after the class.
QTEST_MAIN(TestSettingsForm)
#include "tst_settingsform.moc"
