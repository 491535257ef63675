#include "console_forms.h"

TConsoleForms::TConsoleForms()
{
    // No application display name: on X11 Qt would append it to every
    // window's title. The boxes name their caption themselves.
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
