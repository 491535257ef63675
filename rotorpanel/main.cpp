// rotorpanel: the desktop console of the rotator controller.
#include "console_forms.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TConsoleForms forms;
    forms.Main.show();
    return app.exec();
}
