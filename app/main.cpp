// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: the application object creates the main window, which reads the settings (or asks
// for them) while it is made; the message loop runs until the main window closes.

#include "platform/Application.h"
#include "platform/Components.h"
#include "platform/Messages.h"
#include "settings/SettingsFolder.h"
#include "system/UserFolders.h"
#include "system/WindowSystemStart.h"
#include "ui/MainUnit.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>

#include <cstdio>
#include <cstring>

namespace {

// The option the desktop entry passes.
constexpr const char* DesktopOption = "--desktop";

const char* const HelpText =
    "usage: wavquill [--desktop] [Qt options] [--] [FILE|FOLDER]...\n"
    "       wavquill --help | --version\n"
    "Lists sound files (.wav, .aiff, .aif, .flac) and encodes them to MP3, one after another,\n"
    "with a command-line encoder (by default the bundled l3enc).\n"
    "\n"
    "  FILE         listed in the order given; a FOLDER gives the sound files in it and in its\n"
    "               subfolders, in name order\n"
    "  --desktop    keep the settings in $XDG_CONFIG_HOME/wavquill (~/.config/wavquill when\n"
    "               XDG_CONFIG_HOME is not set), made with mode 0700 when missing, and work\n"
    "               there: the desktop entry starts Wavquill this way. Without it, Wavquill\n"
    "               keeps Wavquill.ini in the folder it is started in.\n"
    "  -h, --help   show this text\n"
    "  --version    show the version\n"
    "\n"
    "Qt's own options (-platform, -display, -style, ...) are understood as well.\n";

bool IsOption(const char* arg, const char* name)
{
    return std::strcmp(arg, name) == 0;
}

// Qt's own options, as QCoreApplication, QGuiApplication, QApplication and the X11 platform of
// Qt 6 take them, with one dash or two. Knowing them here lets every argument be judged before
// the application object needs a window system; an X11 option is passed on, and ignored, on
// another platform.
const char* const QtOptionsWithValue[] = {
    // QCoreApplication
    "qmljsdebugger",
    // QGuiApplication, with the X11 names of three
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry",
    "qwindowtitle", "title", "qwindowicon", "icon", "session",
    // the X11 platform
    "display", "name", "visual",
    // QApplication
    "style", "stylesheet"};
const char* const QtFlags[] = {"reverse", "widgetcount", "testability", "nograb", "dograb"};
// Also given as -name=value.
const char* const QtOptionsJoined[] = {"style", "stylesheet", "qmljsdebugger"};

enum class QtOption { None, Flag, WithValue, Joined };

QtOption ClassifyQtOption(const char* arg)
{
    if (arg[0] != '-')
        return QtOption::None;
    const char* name = arg[1] == '-' ? arg + 2 : arg + 1;
    for (const char* option : QtOptionsWithValue) {
        if (std::strcmp(name, option) == 0)
            return QtOption::WithValue;
    }
    for (const char* option : QtFlags) {
        if (std::strcmp(name, option) == 0)
            return QtOption::Flag;
    }
    for (const char* option : QtOptionsJoined) {
        const std::size_t length = std::strlen(option);
        if (std::strncmp(name, option, length) == 0 && name[length] == '=')
            return QtOption::Joined;
    }
    return QtOption::None;
}

int Refuse(const char* what, const char* arg)
{
    std::fprintf(stderr, "wavquill: %s '%s' (see 'wavquill --help')\n", what, arg);
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    // Every argument is judged before any window system is needed, so that --help, --version
    // and a wrong argument are answered the same with a display or without one. --help and
    // --version are answered wherever they stand; otherwise the first wrong argument is.
    bool desktop = false;
    int kept = 1;
    QStringList files;
    const char* answer = nullptr; // --help or --version, whichever came first
    const char* wrong = nullptr;  // the first wrong argument
    const char* why = nullptr;
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        const auto refuse = [&](const char* what, const char* arg) {
            if (!wrong) {
                why = what;
                wrong = arg;
            }
        };
        if (!onlyFiles && argv[i][0] == '-' && argv[i][1] != '\0') {
            if (IsOption(argv[i], "--")) {
                onlyFiles = true;
                continue;
            }
            if (IsOption(argv[i], "--help") || IsOption(argv[i], "-h") ||
                IsOption(argv[i], "--version")) {
                if (!answer)
                    answer = argv[i];
                continue;
            }
            if (IsOption(argv[i], DesktopOption)) {
                desktop = true;
                continue;
            }
            switch (ClassifyQtOption(argv[i])) {
            case QtOption::None:
                refuse("unknown argument", argv[i]);
                continue;
            case QtOption::WithValue:
                if (i + 1 == argc) {
                    refuse("a value is missing after", argv[i]);
                    continue;
                }
                argv[kept++] = argv[i++];
                break;
            case QtOption::Flag:
            case QtOption::Joined:
                break;
            }
            argv[kept++] = argv[i];
            continue;
        }
        // Taken in full now: --desktop changes the current folder.
        const QFileInfo file(QFile::decodeName(argv[i]));
        if (!file.exists())
            refuse("no such file or folder", argv[i]);
        else
            files << file.absoluteFilePath();
    }
    if (answer && std::strcmp(answer, "--version") == 0) {
        std::printf("wavquill %s\n", WAVQUILL_VERSION);
        return 0;
    }
    if (answer) {
        std::fputs(HelpText, stdout);
        return 0;
    }
    if (wrong)
        return Refuse(why, wrong);
    argc = kept;
    argv[argc] = nullptr;

    // Without a display the application object cannot be made; the user learns why in one line.
    WindowSystemStart windowSystem("wavquill");
    QApplication qtApp(argc, argv);
    windowSystem.Connected();
    QApplication::setApplicationName(QStringLiteral("Wavquill"));
    // Installed, the window system finds the desktop entry and the icon by these names.
    QApplication::setDesktopFileName(QStringLiteral(WAVQUILL_APP_ID));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(WAVQUILL_APP_ID)));

    if (desktop) {
        const QString failure = EnterUserSettingsFolder();
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "wavquill: %s\n", failure.toLocal8Bit().constData());
            ShowMessage(failure);
            return 1;
        }
        // The current folder now holds the settings: no place to look for sound files.
        SetDialogStartFolder(MusicFolder());
    }

    // uic resolves every class a window description names when the program is built, so there
    // is no class registry to fill here: the build already guarantees what registration would.
    {
        TApplication application;
        application.CreateForm(MainForm);
        if (MainForm)
            MainForm->ListFiles(files);
        application.Run();
    } // frees every form

    // A running encoder session is neither stopped nor waited for.
    return 0;
}
