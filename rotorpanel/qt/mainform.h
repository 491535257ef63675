// The console's main window. Its binding to rotorlink.so (loaded at run time
// from the program's own directory and reached only through the entry-point
// table), its actions and their messages are the console core's; this is the
// Qt window that shows them.
#ifndef ROTORPANEL_MAINFORM_H
#define ROTORPANEL_MAINFORM_H

#include "rotorlink.h"

#include "core/console.h"

#include <QString>
#include <QWidget>

#include <array>
#include <memory>

class QAction;
class Prompter;
class DialogPrompter;

namespace Ui {
class TForm1;
}

// The program-wide variables of the binding and the identifier.
using console::AppId;
using console::Entry;
using console::LibHandle;

// The directory of the running executable (as the kernel knows it) +
// "rotorlink.so".
QString DefaultLibFileName();
// Loads the library (the default file when FileName is empty) and binds the
// sixteen names; an incomplete library is freed again. True when loaded.
bool LoadLib(const QString &FileName = QString());

// "none" for a zero identifier, else both words as eight hex digits each.
QString AppIdToText(const azel_app_id &Id);

class TForm1 : public QWidget, private console::TConsoleView {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // Where messages and input boxes go; null restores the real boxes.
    void SetPrompter(Prompter *value);

    // Recomputes the enabled state of all fifteen actions; runs whenever
    // the application is about to wait for events.
    void alUpdate();

private:
    // The window as the console core sees it.
    void ShowMessage(const std::string &text) override;
    void ShowError(const std::string &text) override;
    bool InputQuery(const std::string &caption, const std::string &prompt, std::string &value) override;
    void SetAppIdCaption(const std::string &caption) override;
    void SetActionEnabled(console::TAction action, bool enabled) override;
    std::string DecimalSeparator() const override;
    console::TAngleDialog &Form2() override;
    console::TMotorConfigDialog &Form3() override;
    console::TRotorParamsDialog &frmRotorParams() override;

    std::unique_ptr<Ui::TForm1> ui;
    std::unique_ptr<DialogPrompter> dialogs;
    Prompter *prompter;
    std::array<QAction *, console::ActionCount> actions{};
    console::TConsole core;
};

extern TForm1 *Form1;

#endif
