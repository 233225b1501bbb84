// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: the application object creates the main window, which reads the settings (or asks
// for them) while it is made; the message loop runs until the main window closes.

#include "platform/Application.h"
#include "platform/Components.h"
#include "platform/Messages.h"
#include "settings/SettingsFolder.h"
#include "system/UserFolders.h"
#include "ui/MainUnit.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstring>

namespace {

// The option the desktop entry passes.
constexpr const char* DesktopOption = "--desktop";

const char* const HelpText =
    "usage: wavquill [--desktop] [Qt options]\n"
    "       wavquill --help | --version\n"
    "Lists .wav files and encodes them to MP3, one after another, with a command-line encoder\n"
    "(by default the bundled l3enc).\n"
    "\n"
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

} // namespace

int main(int argc, char* argv[])
{
    // Answered before any window system is needed, so they work without a display.
    bool desktop = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (IsOption(argv[i], "--help") || IsOption(argv[i], "-h")) {
            std::fputs(HelpText, stdout);
            return 0;
        }
        if (IsOption(argv[i], "--version")) {
            std::printf("wavquill %s\n", WAVQUILL_VERSION);
            return 0;
        }
        if (IsOption(argv[i], DesktopOption))
            desktop = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;

    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wavquill"));
    // Installed, the window system finds the desktop entry and the icon by these names.
    QApplication::setDesktopFileName(QStringLiteral(WAVQUILL_APP_ID));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(WAVQUILL_APP_ID)));

    // Qt has taken its own options; whatever is left means nothing to Wavquill.
    const QStringList rest = QApplication::arguments().mid(1);
    if (!rest.isEmpty()) {
        std::fprintf(stderr, "wavquill: unknown argument '%s' (see 'wavquill --help')\n",
                     rest.constFirst().toLocal8Bit().constData());
        return 2;
    }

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
        application.Run();
    } // frees every form

    // A running encoder session is neither stopped nor waited for.
    return 0;
}
