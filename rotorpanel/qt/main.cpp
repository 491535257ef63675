// rotorpanel: the desktop console of the rotator controller.
#include "console_forms.h"
#include "display_guard.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    DisplayGuard guard;  // one line and status 1 without a usable display
    QApplication app(argc, argv);
    guard.Release();
    TConsoleForms forms;
    forms.Main.show();
    return app.exec();
}
