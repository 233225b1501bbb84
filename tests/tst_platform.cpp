// SPDX-License-Identifier: GPL-3.0-or-later
// The control, form, thread and timer semantics the windows rely on.

#include "TestSupport.h"
#include "platform/Application.h"
#include "platform/Components.h"
#include "platform/ExtCtrls.h"
#include "platform/Messages.h"
#include "platform/Thread.h"
#include "platform/WindowThread.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <atomic>
#include <unistd.h>

namespace {
// A small form built in code; the real ones load a .ui.
class TTestForm : public TForm
{
    Q_OBJECT
public:
    // Address of the variable that a test hands to CreateForm. Load reads through it while the
    // form is still being built, which shows whether the variable was already set by then. It is
    // shared by all forms of this type and points at a test's local, so the test must null it
    // before that local goes.
    static inline TTestForm** target = nullptr;
    // Makes Created throw, after it has counted the call. It is static because the form object
    // does not exist until CreateForm builds it, so a test has no instance to configure
    // beforehand.
    static inline bool failOnCreate = false;

    TTestForm* varAtLoad = nullptr;
    TButton* OkButton = nullptr;
    TButton* PlainButton = nullptr;
    TCheckBox* Box = nullptr;
    QList<QObject*> senders;
    int createCount = 0;
    int activations = 0;
    int showings = 0;

    void Clicked(TObject* sender) { senders << sender; }
    void Throwing(TObject*) { throw Exception(QStringLiteral("handler failed")); }
    void Created(TObject*)
    {
        ++createCount;
        if (failOnCreate)
            throw Exception(QStringLiteral("creation failed"));
    }
    void Activated(TObject*) { ++activations; }
    void Shown(TObject*) { ++showings; }

protected:
    void Load() override
    {
        // A copy, not a pointer to the variable: it keeps what the variable held at this moment,
        // whatever is assigned to it later.
        varAtLoad = target ? *target : nullptr;
        OkButton = new TButton(this);
        OkButton->setObjectName("OkButton");
        // Clicking this button ends a ShowModal with mrOk. PlainButton gets no modal result, so it
        // can be clicked for its handler alone.
        OkButton->setModalResult(mrOk);
        PlainButton = new TButton(this);
        Box = new TCheckBox(this);
    }
    void BindEvents() override
    {
        // The bindings below dereference the controls made in Load, so Load must have run before
        // this method does.
        BindCreate(this, &TTestForm::Created);
        Bind(this, &TForm::OnActivate, this, &TTestForm::Activated);
        Bind(this, &TForm::OnShow, this, &TTestForm::Shown);
        Bind(OkButton, &TButton::OnClick, this, &TTestForm::Clicked);
        Bind(Box, &TCheckBox::OnClick, this, &TTestForm::Clicked);
        Bind(PlainButton, &TButton::OnClick, this, &TTestForm::Throwing);
    }
};

// A form with a radio group between two other stops, chained as a description does.
class TChainForm : public TForm
{
    Q_OBJECT
public:
    TEdit* Edit = nullptr;
    TRadioGroup* Group = nullptr;
    TCheckBox* Box = nullptr;
    QList<int> clicks;

    // The index is read inside the handler, so the list shows what a handler sees at the moment of
    // the click, not the state left at the end.
    void GroupClicked(TObject*) { clicks << Group->ItemIndex(); }

protected:
    void Load() override
    {
        Edit = new TEdit(this);
        Group = new TRadioGroup(this);
        Group->setGeometry(0, 30, 120, 80);
        Group->setItems({"Stereo", "Mono", "Joint"});
        Group->setItemIndex(0);
        Box = new TCheckBox(this);
        Box->move(0, 120);
        // The buttons were made after Box; the chain names the group.
        setTabOrder(Edit, Group);
        setTabOrder(Group, Box);
    }
    void BindEvents() override
    {
        Bind(Group, &TRadioGroup::OnClick, this, &TChainForm::GroupClicked);
    }
};

// The state letter of a thread of ours in /proc (R, S, ...); 0 when it has gone.
char ThreadState(pid_t tid)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    // The kernel removes a thread's directory with the thread, so a failed open is taken to mean
    // that it has ended.
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The line has the form "tid (name) state ...", and the name may itself hold spaces and
    // parentheses, so the last ')' is the one that closes it. In "42 (a) b) S 1" that is index 8,
    // and index 10 holds 'S'. A line too short for this gives 0.
    const qsizetype paren = line.lastIndexOf(')');
    return paren >= 0 && paren + 2 < line.size() ? line.at(paren + 2) : 0;
}

// Runs a given function as the thread's body. A body that captures a test's locals by reference
// must have finished with them, or be blocked for good, before the test function returns.
class Worker : public TThread
{
public:
    std::function<void()> body;
    explicit Worker(std::function<void()> b) : body(std::move(b)) {}

protected:
    void Execute() override { body(); }
};
// Another window takes the activation, then `form` has it again.
void ActivateElsewhereAndBack(QWidget* form)
{
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    // The form must really have lost the activation before it gets it back, or there would be no
    // second activation to count. If the wait fails, the macro returns from this helper only; the
    // caller's own check on the counter then fails too.
    QTRY_VERIFY(!form->isActiveWindow());
    QApplication::setActiveWindow(form);
}

} // namespace

// Qt Test calls init before and cleanup after each test function, and once for each row where a
// function of the same name ending in _data supplies rows. One object serves all of them, so
// messages and the installed sink are state shared between tests.
class TestPlatform : public QObject
{
    Q_OBJECT
    QStringList messages;

private slots:
    void init()
    {
        FailOnAnyWarning();
        messages.clear();
        // While a sink is installed, messages land in this list and no box opens. Tests that need
        // the real message box remove the sink first.
        SetMessageSink([this](const QString& t) { messages << t; });
    }
    void cleanup() { SetMessageSink({}); }

    void radioGroupItemIndexFromCodeRunsNoClick()
    {
        TRadioGroup group;
        int clicks = 0;
        connect(&group, &TRadioGroup::OnClick, [&] { ++clicks; });
        // The index is kept although there is no item 1 yet, and takes effect once setItems has
        // made the buttons: hence 1 is expected below, not -1.
        group.setItemIndex(1); // before the items exist, as uic may do
        group.setItems({"Stereo", "Mono"});
        QCOMPARE(group.ItemIndex(), 1);
        group.setItemIndex(-1);
        QCOMPARE(group.ItemIndex(), -1);
        // Radio buttons that exclude each other do not normally let the last one be unchecked, so
        // the buttons are looked at as well as the index: -1 must be what the window shows too.
        QVERIFY(!group.Button(0)->isChecked() && !group.Button(1)->isChecked());
        group.setItemIndex(0);
        QCOMPARE(group.ItemIndex(), 0);
        QCOMPARE(clicks, 0);
        group.Button(1)->click();
        QCOMPARE(clicks, 1);
        QCOMPARE(group.ItemIndex(), 1);
    }

    void trackBarPositionRunsChangeOnlyOnNewValue()
    {
        TTrackBar bar;
        bar.setRange(0, 13);
        // Set before the handler is connected, so the count starts at 0 with the bar at 8 and the
        // repeated 8 below is no change.
        bar.setPosition(8);
        int changes = 0;
        connect(&bar, &TTrackBar::OnChange, [&] { ++changes; });
        bar.setPosition(8);
        QCOMPARE(changes, 0);
        bar.setPosition(3);
        QCOMPARE(changes, 1);
        // A change handler that moves the bar again runs once more, nested.
        connect(&bar, &TTrackBar::OnChange, [&] {
            if (bar.Position() < 4)
                bar.setPosition(4);
        });
        // Going from 3 to 0 raises changes to 2; the second handler then sets 4, which raises it
        // to 3 in a nested run. There Position() is 4, the condition is false and the nesting
        // ends.
        bar.setPosition(0);
        QCOMPARE(bar.Position(), 4);
        QCOMPARE(changes, 3);
    }

    void checkBoxClickOnlyFromUserWithStateAfterClick()
    {
        TCheckBox box;
        QList<bool> seen;
        connect(&box, &TCheckBox::OnClick, [&] { seen << box.isChecked(); });
        box.setChecked(true);
        QVERIFY(seen.isEmpty());
        // click() stands for the user here and toggles the box, which code had checked, back to
        // unchecked. The handler must read false, the new state; true would mean that it ran too
        // early.
        box.click();
        QCOMPARE(seen, QList<bool>{false});
    }

    // Every way a person changes a check box or a radio group's item (mouse, space bar, an
    // assistive tool's toggle) runs the click handler once, with the new state to read.
    void userChangesRunTheClickHandlerOnce_data()
    {
        QTest::addColumn<bool>("radio");
        QTest::addColumn<QString>("how");
        // Two controls by three ways give six rows, for example "radio group by space".
        for (const bool radio : {false, true})
            for (const char* how : {"click", "space", "toggle"})
                QTest::newRow(
                    qPrintable(QString(radio ? "radio group by " : "check box by ") + how))
                    << radio << QString(how);
    }
    void userChangesRunTheClickHandlerOnce()
    {
        QFETCH(bool, radio);
        QFETCH(QString, how);
        QWidget window;
        auto* box = new TCheckBox(&window);
        box->setText("Enable CRC");
        auto* group = new TRadioGroup(&window);
        group->setGeometry(0, 30, 120, 80);
        group->setItems({"Stereo", "Mono"});
        // Item 0 is selected first so that choosing item 1 is a real change. The box records 1 for
        // checked and the group records index 1, so the single expected list {1} fits both kinds
        // of row, and a second handler run would make it too long.
        group->setItemIndex(0);
        QList<int> seen;
        connect(box, &TCheckBox::OnClick, [&] { seen << (box->isChecked() ? 1 : 0); });
        connect(group, &TRadioGroup::OnClick, [&] { seen << group->ItemIndex(); });
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QAbstractButton* target = radio ? group->Button(1) : box;
        if (how == "click") {
            QTest::mouseClick(target, Qt::LeftButton);
        } else if (how == "space") {
            // Giving a radio button the focus must not select it by itself: a click handler run
            // caused by the focus would show up as an extra entry in seen.
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Space);
        } else {
            // Qt keeps the interface in its own cache, so it is not deleted here.
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(target);
            QVERIFY(iface);
            QAccessibleActionInterface* actions = iface->actionInterface();
            QVERIFY(actions);
            const QString toggle = QAccessibleActionInterface::toggleAction();
            QVERIFY(actions->actionNames().contains(toggle));
            // The state is read before and after the action, so the test fails if the action does
            // nothing or if the button was checked all along.
            QVERIFY(!iface->state().checked);
            actions->doAction(toggle);
            QVERIFY(iface->state().checked);
        }
        QCOMPARE(seen, QList<int>{1});
        QVERIFY(target->isChecked());
    }

    // Changes made by the program's own code run no click handler, whichever way they are made.
    void programChangesRunNoClickHandler()
    {
        TCheckBox box;
        TRadioGroup group;
        group.setItems({"Stereo", "Mono"});
        group.setItemIndex(0);
        int clicks = 0;
        connect(&box, &TCheckBox::OnClick, [&] { ++clicks; });
        connect(&group, &TRadioGroup::OnClick, [&] { ++clicks; });
        // Each of the four calls really changes the box: true, false, true, false. A handler tied
        // to the state change instead of the click would therefore be counted at every step.
        box.setChecked(true);
        box.toggle();
        box.setCheckState(Qt::Checked);
        box.setProperty("checked", false);
        // The same for the group: the index goes 0, 1, 0, 1, -1, twice by way of the buttons
        // themselves, which bypasses setItemIndex.
        group.setItemIndex(1);
        group.Button(0)->setChecked(true);
        group.Button(1)->toggle();
        group.setItemIndex(-1);
        QCOMPARE(clicks, 0);
    }

    // An assistive tool reads the check box's and the items' names and states.
    void controlsTellAssistiveToolsTheirNameAndState()
    {
        TCheckBox box;
        box.setText("&Swap bits");
        TRadioGroup group;
        group.setItems({"Stereo", "Mono"});
        group.setItemIndex(1);
        QAccessibleInterface* b = QAccessible::queryAccessibleInterface(&box);
        QCOMPARE(b->role(), QAccessible::CheckBox);
        // The ampersand marks the keyboard mnemonic and is no part of the name, so "&Swap bits" is
        // read as "Swap bits".
        QCOMPARE(b->text(QAccessible::Name), QString("Swap bits"));
        QVERIFY(b->state().checkable && !b->state().checked);
        box.setChecked(true);
        // The interface fetched before the change is asked again: it has to report the box's
        // present state, not the one it was created with.
        QVERIFY(b->state().checked);
        QAccessibleInterface* mono = QAccessible::queryAccessibleInterface(group.Button(1));
        QCOMPARE(mono->role(), QAccessible::RadioButton);
        QCOMPARE(mono->text(QAccessible::Name), QString("Mono"));
        QVERIFY(mono->state().checked);
        // Disabled, nothing to toggle.
        box.setEnabled(false);
        QVERIFY(!b->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::toggleAction()));
    }

    // A radio group is one stop in the tab chain, where its form puts the group, whatever the
    // time its items were made; the arrow keys move between the items and click them.
    void radioGroupIsOneTabStopWithArrowKeys()
    {
        TApplication app;
        TChainForm* form = nullptr;
        app.CreateForm(form);
        QVERIFY(form);
        form->show();
        QApplication::setActiveWindow(form);
        QVERIFY(QTest::qWaitForWindowActive(form));
        form->Edit->setFocus();
        // Sends Tab to whatever has the focus and returns the widget that has it afterwards. Each
        // comparison below is thus one step along the chain and starts where the previous one
        // ended; their order matters.
        auto tab = [](Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
            return QApplication::focusWidget();
        };
        QCOMPARE(tab(), form->Group->Button(0));
        QCOMPARE(tab(), form->Box);
        QCOMPARE(tab(Qt::ShiftModifier), form->Group->Button(0));
        QCOMPARE(tab(Qt::ShiftModifier), form->Edit);
        QCOMPARE(tab(), form->Group->Button(0));
        QTest::keyClick(form->Group->Button(0), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), form->Group->Button(1));
        QCOMPARE(form->clicks, QList<int>{1});
        QTest::keyClick(form->Group->Button(1), Qt::Key_Down);
        QCOMPARE(form->clicks, QList<int>({1, 2}));
        QTest::keyClick(form->Group->Button(2), Qt::Key_Up);
        QCOMPARE(form->clicks, QList<int>({1, 2, 1}));
        QCOMPARE(tab(), form->Box);
        // The arrows went from item 0 to 1, to 2 and back to 1, so the group is now entered at
        // item 1: the stop is the selected item, not the first one, from either direction.
        QCOMPARE(tab(Qt::ShiftModifier), form->Group->Button(1));
        QCOMPARE(tab(Qt::ShiftModifier), form->Edit);
        // Items made anew keep the group's place.
        form->Group->setItems({"L3Enc", "ToMpg"});
        // The focus is on Edit at this point, so the next Tab has to enter the group. Selecting
        // item 0 settles which of the new buttons that Tab should reach.
        form->Group->setItemIndex(0);
        QTRY_VERIFY(form->Group->Button(1)->isVisible()); // the layout shows them soon after
        QCOMPARE(tab(), form->Group->Button(0));
        QCOMPARE(tab(), form->Box);
    }

    // The count is the number of line breaks, plus one if text follows the last break. "a\nb\n"
    // has two breaks and nothing after them, so 2; "a\n\nb" has two breaks and a "b", so 3.
    void memoLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("only an empty line") << "\n" << 1;
        QTest::newRow("no trailing break") << "a\nb" << 2;
        QTest::newRow("trailing break") << "a\nb\n" << 2;
        QTest::newRow("empty line in the middle") << "a\n\nb" << 3;
    }
    void memoLines()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        TMemo memo;
        memo.setPlainText(text);
        QCOMPARE(memo.Lines().Count(), count);
    }

    void memoLinesEditing()
    {
        TMemo memo;
        // The object returned is a view of the memo, not a copy of its text: edits through it
        // appear in memo.toPlainText().
        auto lines = memo.Lines();
        lines.Add("A");
        lines.Add("B");
        lines.Add(QString(300, 'x'));
        QCOMPARE(lines.Count(), 3);
        QCOMPARE(lines.Get(2).size(), MaxControlText);
        // Emptying the last line keeps the break before it. The text becomes "A\nB\n", which
        // counts as two lines, and the next Add continues after that break.
        lines.Put(2, QString());
        QCOMPARE(lines.Count(), 2);
        QCOMPARE(memo.toPlainText(), QString("A\nB\n"));
        lines.Add("C"); // goes into the empty last line
        QCOMPARE(lines.Strings(), QStringList({"A", "B", "C"}));
        lines.Put(0, "Z");
        QCOMPARE(lines.Strings(), QStringList({"Z", "B", "C"}));
        // Emptied from the last to the first, so that the indexes stay valid. No blank lines may
        // remain: breaks left behind would still be counted, and the result has to be 0.
        lines.Put(2, "");
        lines.Put(1, "");
        lines.Put(0, "");
        QCOMPARE(lines.Count(), 0);
        lines.Add("D");
        lines.Add("E");
        lines.Add("F");
        lines.Delete(1);
        QCOMPARE(lines.Strings(), QStringList({"D", "F"}));
        // Unlike putting an empty string into the last line, deleting it also removes the break
        // before it: "D\nF" becomes "D", not "D\n".
        lines.Delete(1);
        QCOMPARE(memo.toPlainText(), QString("D"));
        // An index past the end is ignored; the test would fail on an exception here.
        lines.Delete(5);
        lines.Clear();
        QCOMPARE(lines.Count(), 0);
    }

    void workerMemoAccessRunsOnWindowThread()
    {
        TMemo memo;
        memo.Lines().Add("first");
        QThread* seenOn = nullptr;
        // Connected without a context object, the lambda runs directly on the thread that emits
        // the signal, so it records where the document was really edited.
        connect(memo.document(), &QTextDocument::contentsChanged,
                [&] { seenOn = QThread::currentThread(); });
        QString read;
        QPointer<Worker> w = TThread::CreateRunning<Worker>([&] {
            read = memo.Lines().Get(0);
            memo.Lines().Put(0, QString());
        });
        // This wait handles events, which the worker's calls need in order to be carried out;
        // blocking this thread instead would leave both waiting for each other. The QPointer turns
        // null when the thread object is deleted, which marks the worker's end.
        QTRY_VERIFY(w.isNull());
        QCOMPARE(read, QString("first"));
        QCOMPARE(memo.Lines().Count(), 0);
        QCOMPARE(seenOn, qApp->thread());
    }

    void messageFromWorkerWaitsForTheWindowThread()
    {
        QThread* shownOn = nullptr;
        // Written by the worker and read here, hence atomic. returnedWhileOpen is touched on the
        // window thread only, and starts as true so that it passes only if the sink has really
        // sampled the worker's flag.
        std::atomic<bool> workerReturned = false;
        bool returnedWhileOpen = true;
        SetMessageSink([&](const QString& t) {
            shownOn = QThread::currentThread();
            messages << t;
            // While the message is open the window keeps working and the worker keeps waiting.
            for (int i = 0; i < 100; ++i)
                QCoreApplication::processEvents();
            returnedWhileOpen = workerReturned;
        });
        QPointer<Worker> w = TThread::CreateRunning<Worker>([&] {
            ShowMessage("Error - Can not execute encoder!\n\rError code:2");
            workerReturned = true;
        });
        QTRY_COMPARE(messages.size(), 1);
        QVERIFY(!returnedWhileOpen);
        QTRY_VERIFY(w.isNull());
        QVERIFY(workerReturned);
        QCOMPARE(shownOn, qApp->thread());
        QCOMPARE(messages.first(), QString("Error - Can not execute encoder!\n\rError code:2"));
    }

    // A worker's message leaves the windows usable (the main window can be closed); when the
    // application ends meanwhile, the message goes with its window and the worker never returns.
    void aWorkersMessageIsNotModalAndEndsWithTheApplication()
    {
        SetMessageSink({});
        // The headless platform says so when a message box is shown.
        QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
        // On the heap, so that the application can be ended in the middle of the test while the
        // worker is still inside ShowMessage.
        auto* app = new TApplication;
        TTestForm* form = nullptr;
        app->CreateForm(form);
        form->show();
        std::atomic<pid_t> tid = 0;
        std::atomic<bool> returned = false;
        TThread::CreateRunning<Worker>([&] {
            tid = gettid();
            ShowMessage("Error - Can not execute encoder!\n\rError code:2");
            returned = true;
        });
        QPointer<QMessageBox> box;
        QTRY_VERIFY((box = qobject_cast<QMessageBox*>(QApplication::activeWindow())));
        // The box shows "\n\r" as a single "\n", whereas a sink receives the text unchanged.
        QCOMPARE(box->text(), QString("Error - Can not execute encoder!\nError code:2"));
        QCOMPARE(box->parentWidget(), form);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(!returned);
        delete app;
        QVERIFY(box.isNull());
        // 'S' means that the thread sleeps: it still exists and is blocked. Events are handled
        // once more afterwards, so that an answer still queued would have its chance to wake it.
        QTRY_COMPARE(ThreadState(tid), 'S');
        QCoreApplication::processEvents();
        QVERIFY(!returned);
    }

    // Shown while a modal window is open, a worker's message stands above it and can be
    // answered.
    void aWorkersMessageAboveAModalWindowCanBeAnswered()
    {
        SetMessageSink({});
        QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
        TApplication app;
        TTestForm* form = nullptr;
        app.CreateForm(form);
        std::atomic<bool> returned = false;
        // The timer fires only once ShowModal below runs its event loop, so everything in this
        // lambda happens while the form is open as a modal window.
        QTimer::singleShot(0, form, [&] {
            TThread::CreateRunning<Worker>([&] {
                ShowMessage("from the worker");
                returned = true;
            });
            QMessageBox* box = nullptr;
            // The active modal widget must be the box and not the form beneath it. With a modal
            // window open the message is modal as well, or it could not be clicked.
            QTRY_VERIFY((box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())));
            QCOMPARE(box->text(), QString("from the worker"));
            box->button(QMessageBox::Ok)->click();
            QTRY_VERIFY(returned);
            // Ends the ShowModal below, and only after the worker has returned, so the check
            // behind it finds the flag set.
            form->Hide();
        });
        form->ShowModal();
        QVERIFY(returned);
    }

    // A worker's call to the window thread that is still waiting when its application ends is
    // never carried out, and the worker does not return into the freed windows.
    void aWorkersCallAfterTheEndOfItsApplicationIsNeverCarriedOut()
    {
        auto* app = new TApplication;
        QSemaphore asking;
        std::atomic<pid_t> tid = 0;
        std::atomic<bool> ran = false, returned = false;
        TThread::CreateRunning<Worker>([&] {
            tid = gettid();
            // Released after tid is stored, so the id is valid once acquire() returns. The request
            // itself may reach the window thread's queue before or after the application is
            // deleted; in neither case may it run.
            asking.release();
            RunOnWindowThread([&] { ran = true; });
            returned = true;
        });
        asking.acquire(); // no event is handled before the application ends
        delete app;
        QTRY_COMPARE(ThreadState(tid), 'S');
        QCoreApplication::processEvents();
        QVERIFY(!ran);
        QVERIFY(!returned);
        // Threads of the next application work as before.
        TApplication next;
        QPointer<Worker> w = TThread::CreateRunning<Worker>([&] { RunOnWindowThread([] {}); });
        QTRY_VERIFY(w.isNull());
    }

    void timerStartedFromWorkerTicksOnWindowThread()
    {
        TTimer timer;
        timer.setInterval(5);
        QThread* tickedOn = nullptr;
        connect(&timer, &TTimer::OnTimer, [&] {
            tickedOn = QThread::currentThread();
            // Stopping inside the handler keeps it to the first tick and leaves the timer stopped
            // for the last check.
            timer.Stop();
        });
        QPointer<Worker> w = TThread::CreateRunning<Worker>([&] { timer.Start(); });
        QTRY_VERIFY(w.isNull());
        QTRY_VERIFY(tickedOn != nullptr);
        QCOMPARE(tickedOn, qApp->thread());
        QVERIFY(!timer.Running());
    }

    void handlerGetsSenderAndExceptionsAreReported()
    {
        TTestForm* form = nullptr;
        TApplication app;
        app.CreateForm(form);
        QVERIFY(form);
        form->Box->click();
        QCOMPARE(form->senders, QList<QObject*>{form->Box});
        // click() has to return normally: the exception is caught before it reaches Qt's event
        // code, and its text is reported as a message.
        form->PlainButton->click(); // throws inside the handler
        QCOMPARE(messages, QStringList{"handler failed"});
        form->Box->click(); // the loop and the bindings go on
        QCOMPARE(form->senders.size(), 2);
    }

    void createFormSetsVariableFirstAndDropsItOnFailure()
    {
        TApplication app;
        TTestForm* first = nullptr;
        TTestForm::target = &first;
        app.CreateForm(first);
        QVERIFY(first);
        // Equal only if CreateForm assigned the variable before it called Load, which lets code
        // that runs during loading already use the variable.
        QCOMPARE(first->varAtLoad, first);
        QCOMPARE(first->createCount, 1);
        QCOMPARE(app.MainForm(), first);

        TTestForm* second = nullptr;
        TTestForm::target = &second;
        TTestForm::failOnCreate = true;
        app.CreateForm(second);
        // Both statics are put back before the checks, because a failed check leaves the function
        // at once and would pass them on to the tests that follow.
        TTestForm::failOnCreate = false;
        TTestForm::target = nullptr;
        QVERIFY(!second);
        QCOMPARE(messages, QStringList{"creation failed"});
        // The first form created successfully stays the main form; a failed one neither replaces
        // it nor remains in its variable.
        QCOMPARE(app.MainForm(), first);
    }

    void runReturnsAtOnceWithoutMainWindow()
    {
        TApplication app;
        TTestForm* form = nullptr;
        TTestForm::failOnCreate = true;
        app.CreateForm(form);
        TTestForm::failOnCreate = false;
        QVERIFY(!app.MainForm());
        // Returning is the whole check: an event loop started here would have no main window whose
        // closing could end it.
        app.Run();
    }

    void runEndsWhenTheMainWindowCloses()
    {
        TApplication app;
        TTestForm* form = nullptr;
        app.CreateForm(form);
        // Queued before Run and delivered by Run's own loop, so the close happens while the
        // application is running.
        QTimer::singleShot(0, form, [form] { form->Close(); });
        app.Run();
        QVERIFY(!form->isVisible());
    }

    void modalShowReturnsTheButtonsResult()
    {
        TApplication app;
        TTestForm* form = nullptr;
        app.CreateForm(form);
        QTimer::singleShot(0, form, [form] { form->OkButton->click(); });
        QCOMPARE(form->ShowModal(), int(mrOk));
        QCOMPARE(form->senders.size(), 1); // the handler ran before the showing ended
        QVERIFY(!form->isVisible());

        QTimer::singleShot(0, form, [form] { form->Hide(); });
        // The second showing starts afresh: hidden without a button it gives mrNone, not the mrOk
        // left from the first one.
        QCOMPARE(form->ShowModal(), int(mrNone));
    }

    void activationEventOnEveryActivation()
    {
        TApplication app;
        TTestForm* form = nullptr;
        app.CreateForm(form);
        form->show();
        QApplication::setActiveWindow(form);
        QTRY_COMPARE(form->activations, 1);
        ActivateElsewhereAndBack(form);
        QTRY_COMPARE(form->activations, 2);
    }

    // Once for each showing, before the window is activated; an activation while it stays
    // shown is none.
    void showEventOnEveryShowing()
    {
        TApplication app;
        TTestForm* form = nullptr;
        app.CreateForm(form);
        form->show();
        // OnShow has run by the time show() returns, so no waiting is needed; activation arrives
        // later through events and is waited for.
        QCOMPARE(form->showings, 1);
        QCOMPARE(form->activations, 0);
        QApplication::setActiveWindow(form);
        QTRY_COMPARE(form->activations, 1);
        ActivateElsewhereAndBack(form);
        QTRY_COMPARE(form->activations, 2);
        // Showing a window that is already visible is no new showing, so the count stays at 1.
        // Only after Hide does the next showing bring it to 2.
        form->show();
        QCOMPARE(form->showings, 1);

        form->Hide();
        QTimer::singleShot(0, form, [form] { form->Hide(); });
        form->ShowModal();
        QCOMPARE(form->showings, 2);
    }

    void selfFreeingThreadIsGoneAfterItsBody()
    {
        QPointer<Worker> w = TThread::CreateRunning<Worker>([] {});
        QTRY_VERIFY(w.isNull());
    }

    // The default extension completes a name that is no file; a file that exists is taken as
    // chosen, whether its name has an extension or not.
    void openDialogAppendsDefaultExtension_data()
    {
        QTest::addColumn<QString>("defaultExt");
        QTest::addColumn<QString>("chosen"); // in a temporary folder; "+" at the start: exists
        QTest::addColumn<QString>("fileName");
        QTest::newRow("encoder, existing without extension") << "exe"
                                                             << "+l3enc"
                                                             << "l3enc";
        QTest::newRow("encoder, missing without extension") << "exe"
                                                            << "l3enc"
                                                            << "l3enc.exe";
        QTest::newRow("encoder, has extension") << "exe"
                                                << "l3enc.bin"
                                                << "l3enc.bin";
        // Only the last part of the path is searched for an extension: the dot in "my.enc" does
        // not count, so ".exe" is added.
        QTest::newRow("encoder, dot only in folder") << "exe"
                                                     << "my.enc/l3enc"
                                                     << "my.enc/l3enc.exe";
        // The default extension works with or without its dot: "exe" gave "l3enc.exe" above, and
        // ".wav" gives "take1.wav" below, not "take1..wav".
        QTest::newRow("wav, existing without extension") << ".wav"
                                                         << "+take1"
                                                         << "take1";
        QTest::newRow("wav, missing without extension") << ".wav"
                                                        << "take1"
                                                        << "take1.wav";
        QTest::newRow("wav, existing with trailing dot") << ".wav"
                                                         << "+take1."
                                                         << "take1.";
        QTest::newRow("wav, existing hidden file") << ".wav"
                                                   << "+.intro"
                                                   << ".intro";
        // A leading dot marks a hidden file and starts no extension, so the missing ".intro" is
        // completed to ".intro.wav".
        QTest::newRow("wav, missing hidden file") << ".wav"
                                                  << ".intro"
                                                  << ".intro.wav";
        QTest::newRow("wav, backslash and dots") << ".wav"
                                                 << "+AC\\DC - Vol. 1.wav"
                                                 << "AC\\DC - Vol. 1.wav";
    }
    void openDialogAppendsDefaultExtension()
    {
        QFETCH(QString, defaultExt);
        QFETCH(QString, chosen);
        QFETCH(QString, fileName);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        QVERIFY(QDir(tmp.path()).mkdir("my.enc"));
        if (chosen.startsWith('+')) {
            // The plus sign is only the table's mark for an existing file. It is removed before
            // the name is used, and opening the file for writing creates it empty.
            chosen.remove(0, 1);
            QFile file(tmp.filePath(chosen));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        TSystemOpenDialog dialog;
        dialog.setDefaultExt(defaultExt);
        // The answer takes the place of the user's choice in the dialog. It refers to this
        // function's locals, so it is removed after use.
        SetDialogAnswer([&](TComponent*) { return std::optional<QString>(tmp.filePath(chosen)); });
        QVERIFY(dialog.Execute());
        SetDialogAnswer({});
        QCOMPARE(dialog.FileName(), tmp.filePath(fileName));
    }

    void cancelledDialogsKeepTheirValues()
    {
        TSystemOpenDialog open;
        open.setFileName("/music/a.wav");
        TChangeDirDialog dir;
        dir.setDirectory("/music");
        // An empty optional stands for a cancelled dialog: Execute returns false and the value set
        // beforehand stays.
        SetDialogAnswer([](TComponent*) { return std::optional<QString>(); });
        QVERIFY(!open.Execute());
        QVERIFY(!dir.Execute());
        SetDialogAnswer({});
        QCOMPARE(open.FileName(), QString("/music/a.wav"));
        QCOMPARE(dir.Directory(), QString("/music"));
    }

    void folderDialogTrimsTrailingSlashAndKeepsCurrentFolder()
    {
        const QString cwd = QDir::currentPath();
        TChangeDirDialog dir;
        SetDialogAnswer([](TComponent*) { return std::optional<QString>("/tmp/"); });
        QVERIFY(dir.Execute());
        QCOMPARE(dir.Directory(), QString("/tmp"));
        // The root folder is the exception to the trimming: "/tmp/" loses its slash, but "/" would
        // become an empty path without it.
        SetDialogAnswer([](TComponent*) { return std::optional<QString>("/"); });
        QVERIFY(dir.Execute());
        SetDialogAnswer({});
        QCOMPARE(dir.Directory(), QString("/"));
        // Choosing a folder only stores it in the dialog; the current folder of the process stays
        // as it was, so relative paths elsewhere keep their meaning.
        QCOMPARE(QDir::currentPath(), cwd);
    }
};

// Creates the application object that widgets need before any test runs. The moc output is
// included below because the classes with Q_OBJECT are defined in this source file and not in a
// header.
QTEST_MAIN(TestPlatform)
#include "tst_platform.moc"
