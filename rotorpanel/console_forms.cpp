#include "console_forms.h"

#include <QGuiApplication>

TConsoleForms::TConsoleForms()
{
    // Plain messages take the display name as their caption; without it
    // they would show the executable's file name.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Rotorpanel"));
    Form1 = &Main;
    Form2 = &Angles;
    Form3 = &Config;
    frmRotorParams = &RotorParams;
}

TConsoleForms::~TConsoleForms()
{
    Form1 = nullptr;
    Form2 = nullptr;
    Form3 = nullptr;
    frmRotorParams = nullptr;
}
