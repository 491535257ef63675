#include "core/console.h"

#include "app_id.h"
#include "core/number_rules.h"

#include <exception>

namespace console {

azel_app_id AppId = {0, 0};

const char *const InputCaption = "Rotorpanel";
const char *const DefaultHost = "192.168.1.100";

const std::array<TActionDesign, ActionCount> Actions = {{
    {"acLoadLib", "Load lib", "main", "btnLoad"},
    {"acFreeLib", "Free lib", "main", "btnFree"},
    {"acNewAppId", "New app id", "init", "btn_azel_new_app_id"},
    {"acEthInit", "ETH init", "init", "btn_azel_eth_init"},
    {"acCOMinit", "COM init", "init", "btn_azel_com_init"},
    {"acGetAngle", "Get angle", "get", "btn_angle"},
    {"acGetAngles", "Get angles", "get", "btn_angle1"},
    {"acGetConfig", "Get config", "get", "btn_angle2"},
    {"acGetRotorConfig", "Get rotor cfg", "get", "btn_angle3"},
    {"acLogon", "Logon", "log", "btn_angle4"},
    {"acLogout", "Logout", "log", "btn_angle5"},
    {"acSetConfig", "Set config", "set", "btn_angle8"},
    {"acSetRotorConfig", "Set rotor cfg", "set", "btn_angle9"},
    {"acSetAngle", "Set angle", "set", "btn_angle6"},
    {"acSetAngles", "Set angles", "set", "btn_angle7"},
}};

namespace {

bool SameId(const azel_app_id &a, const azel_app_id &b) { return a.word1 == b.word1 && a.word2 == b.word2; }

const char *SetMessage(std::int32_t result, const char *failed) { return result == AZEL_OK ? "Ok" : failed; }

} // namespace

std::string AppIdToText(const azel_app_id &Id)
{
    if (Id.word1 == 0 && Id.word2 == 0)
        return "none";
    return app_id_text(Id);
}

TEnabledActions EnabledActions(const TConsoleFlags &Flags, const azel_app_id &Id)
{
    const bool haveId = Id.word1 != 0 && Id.word2 != 0;
    TEnabledActions on{};
    on[acLoadLib] = !Flags.LibLoaded;
    on[acFreeLib] = Flags.LibLoaded;
    on[acNewAppId] = Flags.LibLoaded;
    on[acEthInit] = Flags.LibLoaded;
    on[acCOMinit] = Flags.LibLoaded;
    on[acGetAngle] = Flags.LinkOpen;
    on[acGetAngles] = Flags.LinkOpen;
    on[acGetConfig] = Flags.LinkOpen;
    on[acGetRotorConfig] = Flags.LinkOpen;
    on[acLogon] = Flags.LinkOpen && haveId;
    on[acLogout] = Flags.LoggedOn && Flags.LinkOpen && haveId;
    on[acSetConfig] = Flags.LoggedOn;
    on[acSetRotorConfig] = Flags.LoggedOn;
    on[acSetAngle] = Flags.LoggedOn;
    on[acSetAngles] = Flags.LoggedOn;
    return on;
}

std::uint16_t RotorNumber(const std::string &text) { return static_cast<std::uint16_t>(StrToIntDef(text, 0)); }

void TConsole::FormCreate()
{
    ShowAppId();
    LibLoaded = false;
    LinkOpen = false;
    LoggedOn = false;
}

void TConsole::alUpdate()
{
    enabled = EnabledActions(Flags(), AppId);
    for (int action = 0; action < ActionCount; ++action)
        view.SetActionEnabled(static_cast<TAction>(action), enabled[action]);
}

void TConsole::Execute(TAction action)
{
    static constexpr void (TConsole::*handlers[ActionCount])() = {
        &TConsole::acLoadLibExecute,        &TConsole::acFreeLibExecute,   &TConsole::acNewAppIdExecute,
        &TConsole::acEthInitExecute,        &TConsole::acCOMinitExecute,   &TConsole::acGetAngleExecute,
        &TConsole::acGetAnglesExecute,      &TConsole::acGetConfigExecute, &TConsole::acGetRotorConfigExecute,
        &TConsole::acLogonExecute,          &TConsole::acLogoutExecute,    &TConsole::acSetConfigExecute,
        &TConsole::acSetRotorConfigExecute, &TConsole::acSetAngleExecute,  &TConsole::acSetAnglesExecute,
    };
    if (action < 0 || action >= ActionCount || !enabled[action])
        return;
    // Nothing may unwind into the toolkit's event loop: an error ends the
    // action where it was raised and is reported here.
    try {
        (this->*handlers[action])();
    } catch (const std::exception &error) {
        view.ShowError(error.what());
    }
}

void TConsole::ShowAppId() { view.SetAppIdCaption("App ID: " + AppIdToText(AppId)); }

bool TConsole::AskRotorNumber(std::string &text)
{
    text = std::string("0");
    return view.InputQuery(InputCaption, "ROTOR number (from zero)", text);
}

std::string TConsole::Formatted(float value) const
{
    return FormatFixed(static_cast<double>(value), 1, view.DecimalSeparator());
}

float TConsole::AngleOf(const std::string &text) const
{
    return ToSingle(StrToFloat(text, view.DecimalSeparator()));
}

void TConsole::ReportLinkOpen(std::int32_t result, std::int32_t refusal, const char *refusalText)
{
    if (result == AZEL_OK) {
        LinkOpen = true;
        view.ShowMessage("Success.");
    } else if (result == AZEL_BAD_PARAM) {
        view.ShowMessage("Bad parameters.");
    } else if (result == refusal) {
        view.ShowMessage(refusalText);
    } else {
        view.ShowMessage("Unexpected error");
    }
}

void TConsole::ReportGetFailure(std::int32_t result)
{
    view.ShowMessage(result == AZEL_BAD_PARAM ? "Bad parameters." : "Unexpected error");
}

void TConsole::acLoadLibExecute()
{
    // "DLL" on every platform, as the controller's own software words it.
    if (LoadLib()) {
        LibLoaded = true;
        view.ShowMessage("DLL loaded");
    } else {
        LibLoaded = false;
        LinkOpen = false;
        view.ShowMessage("DLL not loaded");
    }
}

void TConsole::acFreeLibExecute()
{
    if (FreeLib()) {
        // The set actions are enabled by the logon alone, so the logon ends
        // with the library: none of them may call into an empty table.
        LibLoaded = false;
        LinkOpen = false;
        LoggedOn = false;
        view.ShowMessage("DLL unloaded");
    } else {
        view.ShowMessage("DLL not unloaded");
    }
}

void TConsole::acNewAppIdExecute()
{
    azel_app_id id{};
    const std::int32_t result = Entry.azel_new_app_id(&id);
    // Two identifiers made within a minute share a word, so one differing
    // word is enough to adopt the new one.
    if (result == AZEL_OK && !SameId(id, AppId)) {
        AppId = id;
        LoggedOn = false;
    }
    ShowAppId();
}

void TConsole::acEthInitExecute()
{
    std::string host = DefaultHost;
    // "Tets" and "Host not exists." are kept as the controller's own software
    // words them.
    if (!view.InputQuery("Tets", "Host", host))
        return;
    LinkOpen = false;
    const std::int32_t result = Entry.azel_eth_init(host.c_str(), TelnetPort);
    ReportLinkOpen(result, AZEL_HOST_UNREACHABLE, "Host not exists.");
}

void TConsole::acCOMinitExecute()
{
    std::string port = "COM1";
    if (!view.InputQuery(InputCaption, "COM port number", port))
        return;
    const std::int32_t baud = (port == "COM1" || port == "COM2") ? 115200 : 460800;
    LinkOpen = false;
    const std::int32_t result = Entry.azel_com_init(port.c_str(), baud);
    ReportLinkOpen(result, AZEL_PORT_NOT_OPEN, "COM port not opened.");
}

void TConsole::LogCall(decltype(&::azel_logon) call, bool loggedOnAfter)
{
    auto args = NewRecord<azel_logon_args>();
    args.app_id = AppId;
    const std::int32_t result = call(&args);
    if (result == AZEL_OK) {
        LoggedOn = loggedOnAfter;
        view.ShowMessage("Ok");
    } else if (result == AZEL_BAD_PARAM) {
        view.ShowError("Bad parameters.");
    } else if (result == AZEL_DEVICE_IN_USE) {
        // Kept as the controller's own software words it.
        view.ShowError("Device is used by another user.");
    }
}

void TConsole::acLogonExecute()
{
    // Any failed logon leaves the console logged off.
    LoggedOn = false;
    LogCall(Entry.azel_logon, true);
}

void TConsole::acLogoutExecute() { LogCall(Entry.azel_logout, false); }

void TConsole::acGetAngleExecute()
{
    std::string rotor;
    if (!AskRotorNumber(rotor))
        return;
    auto args = NewRecord<azel_angle_args>();
    args.rotor = RotorNumber(rotor);
    args.angle = 0.0f;
    const std::int32_t result = Entry.azel_get_rotor_angle(&args);
    if (result == AZEL_OK)
        view.ShowMessage("ROTOR " + rotor + ": " + Formatted(args.angle));
    else
        ReportGetFailure(result);
}

void TConsole::acGetAnglesExecute()
{
    auto args = NewRecord<azel_angles_args>();
    args.rotor = 0;
    const std::int32_t result = Entry.azel_get_all_rotor_angles(&args);
    if (result == AZEL_OK)
        view.ShowMessage("ROTOR 0: " + Formatted(args.angles[0]) + ", ROTOR 1: " + Formatted(args.angles[1]));
    else
        ReportGetFailure(result);
}

void TConsole::acGetConfigExecute()
{
    azel_config config{};
    auto args = BlockRecord<azel_config_args>(&config);
    const std::int32_t result = Entry.azel_get_config(&args);
    if (result == AZEL_OK) {
        view.Form3().LoadConfig(config);
        view.Form3().ShowConfig(false);
    } else {
        ReportGetFailure(result);
    }
}

void TConsole::acGetRotorConfigExecute()
{
    std::string rotor;
    if (!AskRotorNumber(rotor))
        return;
    azel_rotor_config config{};
    auto args = BlockRecord<azel_rotor_config_args>(&config);
    args.rotor = RotorNumber(rotor);
    const std::int32_t result = Entry.azel_get_rotor_config(&args);
    if (result == AZEL_OK) {
        // "CONFGI" kept as the controller's own software spells it.
        view.frmRotorParams().SetCaption("CONFGI OF MOTOR " + rotor);
        view.frmRotorParams().LoadRotorConfig(config);
        view.frmRotorParams().ShowRotorConfig(true);
    } else {
        ReportGetFailure(result);
    }
}

void TConsole::acSetAngleExecute()
{
    TAngleDialog &dialog = view.Form2();
    if (!dialog.AskAngles(1))
        return;
    auto args = NewRecord<azel_angle_args>();
    args.calibration = dialog.CheckBox1Checked() ? 1 : 0;
    args.angle = AngleOf(dialog.Edit1Text());
    args.rotor = 0;
    view.ShowMessage(SetMessage(Entry.azel_set_rotor_angle(&AppId, &args), "error"));
}

void TConsole::acSetAnglesExecute()
{
    TAngleDialog &dialog = view.Form2();
    if (!dialog.AskAngles(2))
        return;
    auto args = NewRecord<azel_angles_args>();
    args.calibration = dialog.CheckBox1Checked() ? 1 : 0;
    args.angles[0] = AngleOf(dialog.Edit1Text());
    args.angles[1] = AngleOf(dialog.Edit2Text());
    args.rotor = 0;
    view.ShowMessage(SetMessage(Entry.azel_set_all_rotor_angles(&AppId, &args), "error"));
}

void TConsole::acSetConfigExecute()
{
    azel_config config{};
    auto args = BlockRecord<azel_config_args>(&config);
    if (Entry.azel_get_config(&args) != AZEL_OK)
        return;
    TMotorConfigDialog &dialog = view.Form3();
    dialog.LoadConfig(config);
    if (!dialog.ShowConfig(true))
        return;
    dialog.StoreConfig(config);
    view.ShowMessage(SetMessage(Entry.azel_set_config(&AppId, &args), "Error!"));
}

void TConsole::acSetRotorConfigExecute()
{
    std::string rotor;
    if (!AskRotorNumber(rotor))
        return;
    azel_rotor_config config{};
    auto args = BlockRecord<azel_rotor_config_args>(&config);
    args.rotor = RotorNumber(rotor);
    if (Entry.azel_get_rotor_config(&args) != AZEL_OK)
        return;
    TRotorParamsDialog &dialog = view.frmRotorParams();
    dialog.LoadRotorConfig(config);
    if (!dialog.ShowRotorConfig(false))
        return;
    dialog.StoreRotorConfig(config);
    view.ShowMessage(SetMessage(Entry.azel_set_rotor_config(&AppId, &args), "Error."));
}

} // namespace console
