// rotorpanel: the desktop console of the rotator controller.
#include "angle_form.h"
#include "mainform.h"
#include "motor_config_form.h"
#include "motor_params_form.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TForm1 mainWindow;
    TForm2 angles;
    TForm3 config;
    TfrmRotorParams rotorParams;
    Form1 = &mainWindow, Form2 = &angles, Form3 = &config, frmRotorParams = &rotorParams;
    mainWindow.show();
    return app.exec();
}
