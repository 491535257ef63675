// The console's four forms: created together at start-up, published in the
// program-wide variables Form1, Form2, Form3 and frmRotorParams, and alive
// until the program ends.
#ifndef ROTORPANEL_CONSOLE_FORMS_H
#define ROTORPANEL_CONSOLE_FORMS_H

#include "angle_form.h"
#include "mainform.h"
#include "motor_config_form.h"
#include "motor_params_form.h"

class TConsoleForms {
public:
    // Needs the application object.
    TConsoleForms();
    // Clears the four variables again.
    ~TConsoleForms();
    TConsoleForms(const TConsoleForms &) = delete;
    TConsoleForms &operator=(const TConsoleForms &) = delete;

    // The main window, created first.
    TForm1 Main;
    TForm2 Angles;
    TForm3 Config;
    TfrmRotorParams RotorParams;
};

#endif
