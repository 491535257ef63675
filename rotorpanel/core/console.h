// The console's main form (TForm1) without its toolkit: the fifteen actions,
// the flags and the identifier that enable them, every action's records,
// calls and messages. A front end supplies the window (TConsoleView) and
// the three dialogs; it calls alUpdate when its application goes idle and
// Execute when the user presses an action's button.
#ifndef ROTORPANEL_CORE_CONSOLE_H
#define ROTORPANEL_CORE_CONSOLE_H

#include "rotorlink.h"

#include "core/angle_dialog.h"
#include "core/binding.h"
#include "core/motor_config_dialog.h"
#include "core/rotor_params_dialog.h"

#include <array>
#include <cstdint>
#include <string>

namespace console {

// The actions of the action list al, in its order.
enum TAction {
    acLoadLib, acFreeLib, acNewAppId, acEthInit, acCOMinit,
    acGetAngle, acGetAngles, acGetConfig, acGetRotorConfig,
    acLogon, acLogout,
    acSetConfig, acSetRotorConfig, acSetAngle, acSetAngles,
    ActionCount
};

// An action of the design and the button that shows it.
struct TActionDesign {
    const char *Name;
    const char *Caption;
    const char *Category;
    const char *Button;
};
extern const std::array<TActionDesign, ActionCount> Actions;

// The console's application identifier; only "New app id" replaces it.
extern azel_app_id AppId;

// "none" for a zero identifier, else both words as eight upper-case hex
// digits each, joined by a comma.
std::string AppIdToText(const azel_app_id &Id);

// The main form's three flags.
struct TConsoleFlags {
    bool LibLoaded = false;
    bool LinkOpen = false;
    bool LoggedOn = false;
};

// The enable rules of alUpdate: which actions the flags and the identifier
// allow.
using TEnabledActions = std::array<bool, ActionCount>;
TEnabledActions EnabledActions(const TConsoleFlags &Flags, const azel_app_id &Id);

// Every request record carries the frame words 1 and 1.
template <class Record> Record NewRecord()
{
    Record record{};
    record.frame_word1 = 1;
    record.frame_word2 = 1;
    return record;
}
// A configuration record that points at the caller's own block.
template <class Record, class Block> Record BlockRecord(Block *block)
{
    auto record = NewRecord<Record>();
    record.config = block;
    return record;
}
// The rotor field takes the low 16 bits of the number typed; a text that is
// not a whole number is rotor 0.
std::uint16_t RotorNumber(const std::string &text);

// The texts of the input boxes.
extern const char *const InputCaption;   // "Rotorpanel"
extern const char *const DefaultHost;    // the private address "ETH init" offers
constexpr std::int32_t TelnetPort = 23;  // the TCP port of "ETH init"

// What the main form needs of its toolkit. Texts are the platform's narrow
// text (UTF-8 under Qt, the ANSI code page under Win32).
class TConsoleView {
public:
    virtual ~TConsoleView() = default;
    // Plain message: the text and one OK button.
    virtual void ShowMessage(const std::string &text) = 0;
    // Error box: caption "Rotorpanel", the error icon, the text, one OK button.
    virtual void ShowError(const std::string &text) = 0;
    // Input box: true when OK was pressed; value holds the default on entry
    // and the edited text on return.
    virtual bool InputQuery(const std::string &caption, const std::string &prompt, std::string &value) = 0;
    // The caption of lbAppId.
    virtual void SetAppIdCaption(const std::string &caption) = 0;
    // The enabled state of an action, and so of its button.
    virtual void SetActionEnabled(TAction action, bool enabled) = 0;
    // The decimal separator of the user's number format.
    virtual std::string DecimalSeparator() const = 0;
    // The three dialogs, created at start and alive until the program ends.
    virtual TAngleDialog &Form2() = 0;
    virtual TMotorConfigDialog &Form3() = 0;
    virtual TRotorParamsDialog &frmRotorParams() = 0;
};

class TConsole {
public:
    explicit TConsole(TConsoleView &window) : view(window) {}

    // The label shows the identifier; every flag is clear.
    void FormCreate();
    // Recomputes the enabled state of all fifteen actions.
    void alUpdate();
    // Runs the action, when alUpdate last enabled it. An error raised inside
    // it ends it there and is shown in the error box.
    void Execute(TAction action);

    TConsoleFlags Flags() const { return {LibLoaded, LinkOpen, LoggedOn}; }
    bool IsEnabled(TAction action) const { return enabled[action]; }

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
    bool AskRotorNumber(std::string &text);
    void ShowAppId();
    std::string Formatted(float value) const;
    float AngleOf(const std::string &text) const;
    // "ETH init" and "COM init": the result's message; refusal is the
    // result with a message of its own.
    void ReportLinkOpen(std::int32_t result, std::int32_t refusal, const char *refusalText);
    // Logon and Logout: the identifier's record, the call, and its report;
    // on success LoggedOn becomes loggedOnAfter.
    void LogCall(decltype(&::azel_logon) call, bool loggedOnAfter);
    void ReportGetFailure(std::int32_t result);

    TConsoleView &view;
    TEnabledActions enabled{};

    bool LibLoaded = false;
    bool LinkOpen = false;
    bool LoggedOn = false;
};

} // namespace console

#endif
