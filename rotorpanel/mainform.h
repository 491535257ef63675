// The console's main window and its binding to rotorlink.so, which is
// loaded at run time from the program's own directory and reached only
// through the entry-point table below.
#ifndef ROTORPANEL_MAINFORM_H
#define ROTORPANEL_MAINFORM_H

#include "rotorlink.h"

#include <QString>
#include <QWidget>

#include <memory>

class Prompter;
class DialogPrompter;

namespace Ui {
class TForm1;
}

// The sixteen bound exports, in binding order. The elevation-map exports
// are not bound.
#define ROTORPANEL_BOUND_EXPORTS(X)                                                                                    \
    X(azel_new_app_id)                                                                                                 \
    X(azel_com_init)                                                                                                   \
    X(azel_eth_init)                                                                                                   \
    X(azel_free)                                                                                                       \
    X(azel_logon)                                                                                                      \
    X(azel_logout)                                                                                                     \
    X(azel_stop_all_rotors)                                                                                            \
    X(azel_stop_rotor)                                                                                                 \
    X(azel_get_config)                                                                                                 \
    X(azel_get_rotor_config)                                                                                           \
    X(azel_get_rotor_angle)                                                                                            \
    X(azel_get_all_rotor_angles)                                                                                       \
    X(azel_set_config)                                                                                                 \
    X(azel_set_rotor_config)                                                                                           \
    X(azel_set_rotor_angle)                                                                                            \
    X(azel_set_all_rotor_angles)

// One slot per bound export, named as the export.
struct TEntryTable {
#define ROTORPANEL_ENTRY_SLOT(name) decltype(&::name) name = nullptr;
    ROTORPANEL_BOUND_EXPORTS(ROTORPANEL_ENTRY_SLOT)
#undef ROTORPANEL_ENTRY_SLOT
};

// Handle of the loaded library (null while none is loaded) and its entry
// points: either both empty, or the handle set and all sixteen slots bound.
extern void *LibHandle;
extern TEntryTable Entry;

// The console's application identifier; only "New app id" replaces it.
extern azel_app_id AppId;

// The directory of the running executable (as the kernel knows it) +
// "rotorlink.so".
QString DefaultLibFileName();
// Loads the library (the default file when FileName is empty) and binds the
// sixteen names; an incomplete library is freed again. True when loaded.
bool LoadLib(const QString &FileName = QString());
// Calls azel_free if bound, unloads the library, empties the table.
bool FreeLib();

// "none" for a zero identifier, else both words as eight hex digits each.
QString AppIdToText(const azel_app_id &Id);

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // Where messages and input boxes go; null restores the real boxes.
    void SetPrompter(Prompter *value);

    // Recomputes the enabled state of all fifteen actions; runs whenever
    // the application is about to wait for events.
    void alUpdate();

    void acLoadLibExecute();
    void acFreeLibExecute();
    void acNewAppIdExecute();
    void acEthInitExecute();
    void acCOMinitExecute();
    void acGetAngleExecute();
    void acGetAnglesExecute();
    void acGetConfigExecute();
    void acGetRotorConfigExecute();
    void acLogonExecute();
    void acLogoutExecute();
    void acSetConfigExecute();
    void acSetRotorConfigExecute();
    void acSetAngleExecute();
    void acSetAnglesExecute();

private:
    void FormCreate();
    // Runs one action; an error raised inside it ends it and is shown.
    void RunAction(void (TForm1::*handler)());
    bool AskRotorNumber(QString &text);
    void ShowAppId();
    // Messages of the actions whose result tables coincide.
    void ReportLinkOpen(std::int32_t result, std::int32_t refusal, const QString &refusalText);
    // Logon and Logout: the identifier's record, the call, and its report;
    // on success LoggedOn becomes loggedOnAfter.
    void LogCall(decltype(&::azel_logon) call, bool loggedOnAfter);
    void ReportLogFailure(std::int32_t result);
    void ReportGetFailure(std::int32_t result);

    std::unique_ptr<Ui::TForm1> ui;
    std::unique_ptr<DialogPrompter> dialogs;
    Prompter *prompter;

    bool LibLoaded = false;
    bool LinkOpen = false;
    bool LoggedOn = false;
};

extern TForm1 *Form1;

#endif
