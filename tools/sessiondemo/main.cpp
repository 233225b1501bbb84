// SPDX-License-Identifier: GPL-3.0-or-later
// Starts sessions by hand, to watch them: a program, its parameter text, a title, full screen
// and background, and a log of what became of each session.
//
//   sessiondemo                              the window
//   sessiondemo --quit PROGRAM [ARGUMENT...]  start one session in the background and end at
//                                            once (the session goes on without us)

#include "encoding/StartEncoderSession.h"
#include "platform/Sessions.h"
#include "system/CommandLine.h"
#include "system/SessionManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

// Launches programs through StartEncoderSession, either one from the command line, with the
// outcome as exit status, or several from a small window. There each successful start adds its id
// to a list, and a timer polls that list and drops an id once its poll returns a nonzero code. The
// handlers use main's locals by reference, so those must last as long as app.exec() runs.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // value(0) gives an empty string when there are no arguments, where at(0) would be out of
    // range.
    if (args.value(0) == QLatin1String("--quit")) {
        if (args.size() < 2) {
            std::fprintf(stderr, "usage: sessiondemo --quit PROGRAM [ARGUMENT...]\n");
            return 2;
        }
        QStringList parameters;
        // Skips --quit and PROGRAM; each argument is quoted by itself because the launch takes
        // them joined into one text.
        for (const QString& arg : args.mid(2))
            parameters << QuoteParameter(arg);
        const quint32 id =
            StartEncoderSession(args.at(1), parameters.join(u' '), "sessiondemo", false, true);
        std::printf("session %u\n", id);
        // An id of 0 means the start failed: exit status 1, distinct from 2 for wrong usage.
        return id != 0 ? 0 : 1;
    }

    QWidget window;
    window.setWindowTitle("Session demo");
    // Created without a parent; the layouts make the widgets children of window, which deletes
    // them.
    auto* program = new QLineEdit("l3enc");
    auto* parameters = new QLineEdit("in.wav out.mp3 -br 128000");
    auto* title = new QLineEdit("Compressing file: in.wav");
    auto* fullScreen = new QCheckBox("Full screen");
    auto* background = new QCheckBox("Background");
    auto* start = new QPushButton("Start");
    auto* log = new QPlainTextEdit;
    log->setReadOnly(true);
    auto* form = new QFormLayout;
    form->addRow("Program:", program);
    form->addRow("Parameters:", parameters);
    form->addRow("Title:", title);
    form->addRow(fullScreen);
    form->addRow(background);
    auto* layout = new QVBoxLayout(&window);
    layout->addLayout(form);
    layout->addWidget(start);
    layout->addWidget(log);

    QList<quint32> running;
    QObject::connect(start, &QPushButton::clicked, [&] {
        const quint32 id = StartEncoderSession(program->text(), parameters->text(), title->text(),
                                               fullScreen->isChecked(), background->isChecked());
        if (id == 0) {
            log->appendPlainText("start failed");
            return;
        }
        running << id;
        log->appendPlainText(QString("session %1 started").arg(id));
    });
    // Only logs; the id stays in running until the poll drops it.
    QObject::connect(SessionManager::Instance(), &SessionManager::SessionEnded, [&](quint32 id) {
        log->appendPlainText(QString("session %1 ended").arg(id));
    });
    // The poll the encoding run makes, every 2 s.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const STATUSDATA unchanged = {6, SET_SESSION_UNCHANGED, SET_SESSION_UNCHANGED};
        // Runs backwards so that a removal shifts only entries already polled: with three ids,
        // dropping index 1 moves index 2 down to 1, and the next turn looks at 0.
        for (qsizetype i = running.size() - 1; i >= 0; --i) {
            if (const quint32 rc = DosSetSession(running.at(i), &unchanged)) {
                log->appendPlainText(
                    QString("session %1: poll says %2").arg(running.at(i)).arg(rc));
                running.removeAt(i);
            }
        }
    });
    poll.start(2000);
    window.resize(520, 420);
    window.show();
    return app.exec();
}
