// Start-up: the application object creates the main window, which reads the settings (or asks
// for them) while it is made; the message loop runs until the main window closes.

#include "platform/Application.h"
#include "ui/MainUnit.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wavquill"));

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
