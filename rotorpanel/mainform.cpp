#include "mainform.h"
#include "ui_mainform.h"

#include "angle_form.h"
#include "action_button.h"
#include "console_error.h"
#include "number_format.h"
#include "prompter.h"
#include "motor_config_form.h"
#include "motor_params_form.h"

#include <QAbstractEventDispatcher>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>

#include <dlfcn.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>

void *LibHandle = nullptr;
TEntryTable Entry;
azel_app_id AppId = {0, 0};
TForm1 *Form1 = nullptr;

namespace {

// Visits every slot of the table with its export name, in binding order.
template <class Visit> void ForEachSlot(TEntryTable &table, Visit visit)
{
#define ROTORPANEL_VISIT_SLOT(name) visit(table.name, #name);
    ROTORPANEL_BOUND_EXPORTS(ROTORPANEL_VISIT_SLOT)
#undef ROTORPANEL_VISIT_SLOT
}

// The request records of every action carry the frame words 1 and 1.
template <class Record> Record NewRecord()
{
    Record record{};
    record.frame_word1 = 1;
    record.frame_word2 = 1;
    return record;
}

// The rotor field takes the low 16 bits of the number typed; a text that is
// not a whole number is rotor 0.
std::uint16_t RotorNumber(const QString &text) { return static_cast<std::uint16_t>(StrToIntDef(text, 0)); }

// A configuration record that points at the action's own block.
template <class Record, class Block> Record BlockRecord(Block *block)
{
    auto record = NewRecord<Record>();
    record.config = block;
    return record;
}

// The angle record holds a 32-bit float; a number beyond its range becomes
// an infinity of the same sign.
float ToSingle(double value)
{
    if (value > static_cast<double>(FLT_MAX))
        return HUGE_VALF;
    if (value < -static_cast<double>(FLT_MAX))
        return -HUGE_VALF;
    return static_cast<float>(value);
}

bool SameId(const azel_app_id &a, const azel_app_id &b) { return a.word1 == b.word1 && a.word2 == b.word2; }

const QString kCaption = QStringLiteral("Rotorpanel");
const QString kDefaultHost = QStringLiteral("192.168.1.100");
constexpr std::int32_t kTelnetPort = 23;

} // namespace

QString DefaultLibFileName()
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    QString directory;
    if (length > 0) {
        const QString exe = QFile::decodeName(QByteArray(path, static_cast<int>(length)));
        directory = exe.left(exe.lastIndexOf(QChar('/')) + 1);
    }
    return directory + QStringLiteral("rotorlink.") + QStringLiteral("so");
}

bool LoadLib(const QString &FileName)
{
    if (LibHandle)
        return true;
    const QString name = FileName.isEmpty() ? DefaultLibFileName() : FileName;
    LibHandle = dlopen(QFile::encodeName(name).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!LibHandle)
        return false;
    bool complete = true;
    ForEachSlot(Entry, [&complete](auto &slot, const char *symbol) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(LibHandle, symbol));
        complete = complete && slot != nullptr;
    });
    if (complete)
        return true;
    FreeLib();
    return false;
}

bool FreeLib()
{
    if (Entry.azel_free)
        Entry.azel_free();
    if (LibHandle)
        dlclose(LibHandle);
    LibHandle = nullptr;
    ForEachSlot(Entry, [](auto &slot, const char *) { slot = nullptr; });
    return true;
}

QString AppIdToText(const azel_app_id &Id)
{
    if (Id.word1 == 0 && Id.word2 == 0)
        return QStringLiteral("none");
    return QString::asprintf("%.8X,%.8X", Id.word1, Id.word2);
}

TForm1::TForm1(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()), dialogs(std::make_unique<DialogPrompter>(this)),
      prompter(dialogs.get())
{
    ui->setupUi(this);
    ui->al->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);

    const std::pair<QAction *, void (TForm1::*)()> handlers[] = {
        {ui->acLoadLib, &TForm1::acLoadLibExecute},
        {ui->acFreeLib, &TForm1::acFreeLibExecute},
        {ui->acNewAppId, &TForm1::acNewAppIdExecute},
        {ui->acEthInit, &TForm1::acEthInitExecute},
        {ui->acCOMinit, &TForm1::acCOMinitExecute},
        {ui->acGetAngle, &TForm1::acGetAngleExecute},
        {ui->acGetAngles, &TForm1::acGetAnglesExecute},
        {ui->acGetConfig, &TForm1::acGetConfigExecute},
        {ui->acGetRotorConfig, &TForm1::acGetRotorConfigExecute},
        {ui->acLogon, &TForm1::acLogonExecute},
        {ui->acLogout, &TForm1::acLogoutExecute},
        {ui->acSetConfig, &TForm1::acSetConfigExecute},
        {ui->acSetRotorConfig, &TForm1::acSetRotorConfigExecute},
        {ui->acSetAngle, &TForm1::acSetAngleExecute},
        {ui->acSetAngles, &TForm1::acSetAnglesExecute},
    };
    for (const auto &[action, handler] : handlers) {
        auto run = handler;
        connect(action, &QAction::triggered, this, [this, run] { RunAction(run); });
    }
    // Each button names its action in the design.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        const QString actionName = button->property("action").toString();
        if (QAction *action = findChild<QAction *>(actionName))
            BindButton(button, action);
    }
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TForm1::alUpdate);
    FormCreate();
    alUpdate();
}

TForm1::~TForm1() = default;

void TForm1::SetPrompter(Prompter *value) { prompter = value ? value : dialogs.get(); }

void TForm1::FormCreate()
{
    ShowAppId();
    LibLoaded = false;
    LinkOpen = false;
    LoggedOn = false;
}

void TForm1::ShowAppId()
{
    ui->lbAppId->setText(QStringLiteral("App ID: ") + AppIdToText(AppId));
    ui->lbAppId->adjustSize();
}

void TForm1::RunAction(void (TForm1::*handler)())
{
    // Nothing may unwind through the event loop: an error ends the action
    // where it was raised and is reported here.
    try {
        (this->*handler)();
    } catch (const ConsoleError &error) {
        prompter->ShowError(error.Message());
    } catch (const std::exception &error) {
        prompter->ShowError(QString::fromLocal8Bit(error.what()));
    }
}

void TForm1::alUpdate()
{
    const bool haveId = AppId.word1 != 0 && AppId.word2 != 0;
    ui->acLoadLib->setEnabled(!LibLoaded);
    ui->acFreeLib->setEnabled(LibLoaded);
    ui->acNewAppId->setEnabled(LibLoaded);
    ui->acEthInit->setEnabled(LibLoaded);
    ui->acCOMinit->setEnabled(LibLoaded);
    ui->acGetAngle->setEnabled(LinkOpen);
    ui->acGetAngles->setEnabled(LinkOpen);
    ui->acGetConfig->setEnabled(LinkOpen);
    ui->acGetRotorConfig->setEnabled(LinkOpen);
    ui->acLogon->setEnabled(LinkOpen && haveId);
    ui->acLogout->setEnabled(LoggedOn && LinkOpen && haveId);
    ui->acSetConfig->setEnabled(LoggedOn);
    ui->acSetRotorConfig->setEnabled(LoggedOn);
    ui->acSetAngle->setEnabled(LoggedOn);
    ui->acSetAngles->setEnabled(LoggedOn);
}

bool TForm1::AskRotorNumber(QString &text)
{
    text = QStringLiteral("0");
    return prompter->InputQuery(kCaption, QStringLiteral("ROTOR number (from zero)"), text);
}

void TForm1::ReportLinkOpen(std::int32_t result, std::int32_t refusal, const QString &refusalText)
{
    if (result == AZEL_OK) {
        LinkOpen = true;
        prompter->ShowMessage(QStringLiteral("Success."));
    } else if (result == AZEL_BAD_PARAM) {
        prompter->ShowMessage(QStringLiteral("Bad parameters."));
    } else if (result == refusal) {
        prompter->ShowMessage(refusalText);
    } else {
        prompter->ShowMessage(QStringLiteral("Unexpected error"));
    }
}

void TForm1::ReportLogFailure(std::int32_t result)
{
    if (result == AZEL_BAD_PARAM)
        prompter->ShowError(QStringLiteral("Bad parameters."));
    else if (result == AZEL_DEVICE_IN_USE)
        prompter->ShowError(QStringLiteral("Device is used by another user."));
}

void TForm1::ReportGetFailure(std::int32_t result)
{
    if (result == AZEL_BAD_PARAM)
        prompter->ShowMessage(QStringLiteral("Bad parameters."));
    else
        prompter->ShowMessage(QStringLiteral("Unexpected error"));
}

void TForm1::acLoadLibExecute()
{
    if (LoadLib()) {
        LibLoaded = true;
        prompter->ShowMessage(QStringLiteral("DLL loaded"));
    } else {
        LibLoaded = false;
        LinkOpen = false;
        prompter->ShowMessage(QStringLiteral("DLL not loaded"));
    }
}

void TForm1::acFreeLibExecute()
{
    if (FreeLib()) {
        // The set actions are enabled by the logon alone, so the logon ends
        // with the library: none of them may call into an empty table.
        LibLoaded = false;
        LinkOpen = false;
        LoggedOn = false;
        prompter->ShowMessage(QStringLiteral("DLL unloaded"));
    } else {
        prompter->ShowMessage(QStringLiteral("DLL not unloaded"));
    }
}

void TForm1::acNewAppIdExecute()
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

void TForm1::acEthInitExecute()
{
    QString host = kDefaultHost;
    if (!prompter->InputQuery(QStringLiteral("Tets"), QStringLiteral("Host"), host))
        return;
    LinkOpen = false;
    const std::int32_t result = Entry.azel_eth_init(host.toLocal8Bit().constData(), kTelnetPort);
    ReportLinkOpen(result, AZEL_HOST_UNREACHABLE, QStringLiteral("Host not exists."));
}

void TForm1::acCOMinitExecute()
{
    QString port = QStringLiteral("COM1");
    if (!prompter->InputQuery(kCaption, QStringLiteral("COM port number"), port))
        return;
    const std::int32_t baud = (port == QLatin1String("COM1") || port == QLatin1String("COM2")) ? 115200 : 460800;
    LinkOpen = false;
    const std::int32_t result = Entry.azel_com_init(QFile::encodeName(port).constData(), baud);
    ReportLinkOpen(result, AZEL_PORT_NOT_OPEN, QStringLiteral("COM port not opened."));
}

void TForm1::LogCall(decltype(&::azel_logon) call, bool loggedOnAfter)
{
    auto args = NewRecord<azel_logon_args>();
    args.app_id = AppId;
    const std::int32_t result = call(&args);
    if (result == AZEL_OK) {
        LoggedOn = loggedOnAfter;
        prompter->ShowMessage(QStringLiteral("Ok"));
    } else {
        ReportLogFailure(result);
    }
}

void TForm1::acLogonExecute()
{
    // Any failed logon leaves the console logged off.
    LoggedOn = false;
    LogCall(Entry.azel_logon, true);
}

void TForm1::acLogoutExecute() { LogCall(Entry.azel_logout, false); }

void TForm1::acGetAngleExecute()
{
    QString rotor;
    if (!AskRotorNumber(rotor))
        return;
    auto args = NewRecord<azel_angle_args>();
    args.rotor = RotorNumber(rotor);
    args.angle = 0.0f;
    const std::int32_t result = Entry.azel_get_rotor_angle(&args);
    if (result == AZEL_OK)
        prompter->ShowMessage(QStringLiteral("ROTOR ") + rotor + QStringLiteral(": ") +
                              FormatFixed(static_cast<double>(args.angle), 1));
    else
        ReportGetFailure(result);
}

void TForm1::acGetAnglesExecute()
{
    auto args = NewRecord<azel_angles_args>();
    args.rotor = 0;
    const std::int32_t result = Entry.azel_get_all_rotor_angles(&args);
    if (result == AZEL_OK)
        prompter->ShowMessage(QStringLiteral("ROTOR 0: ") + FormatFixed(static_cast<double>(args.angles[0]), 1) +
                              QStringLiteral(", ROTOR 1: ") + FormatFixed(static_cast<double>(args.angles[1]), 1));
    else
        ReportGetFailure(result);
}

void TForm1::acGetConfigExecute()
{
    azel_config config{};
    auto args = BlockRecord<azel_config_args>(&config);
    const std::int32_t result = Entry.azel_get_config(&args);
    if (result == AZEL_OK) {
        Form3->LoadConfig(config);
        Form3->ShowConfig(false);
    } else {
        ReportGetFailure(result);
    }
}

void TForm1::acGetRotorConfigExecute()
{
    QString rotor;
    if (!AskRotorNumber(rotor))
        return;
    azel_rotor_config config{};
    auto args = BlockRecord<azel_rotor_config_args>(&config);
    args.rotor = RotorNumber(rotor);
    const std::int32_t result = Entry.azel_get_rotor_config(&args);
    if (result == AZEL_OK) {
        frmRotorParams->setWindowTitle(QStringLiteral("CONFGI OF MOTOR ") + rotor);
        frmRotorParams->LoadRotorConfig(config);
        frmRotorParams->ShowRotorConfig(true);
    } else {
        ReportGetFailure(result);
    }
}

void TForm1::acSetAngleExecute()
{
    if (!Form2->AskAngles(1))
        return;
    auto args = NewRecord<azel_angle_args>();
    args.calibration = Form2->CheckBox1()->isChecked() ? 1 : 0;
    args.angle = ToSingle(StrToFloat(Form2->Edit1()->text()));
    args.rotor = 0;
    const std::int32_t result = Entry.azel_set_rotor_angle(&AppId, &args);
    prompter->ShowMessage(result == AZEL_OK ? QStringLiteral("Ok") : QStringLiteral("error"));
}

void TForm1::acSetAnglesExecute()
{
    if (!Form2->AskAngles(2))
        return;
    auto args = NewRecord<azel_angles_args>();
    args.calibration = Form2->CheckBox1()->isChecked() ? 1 : 0;
    args.angles[0] = ToSingle(StrToFloat(Form2->Edit1()->text()));
    args.angles[1] = ToSingle(StrToFloat(Form2->Edit2()->text()));
    args.rotor = 0;
    const std::int32_t result = Entry.azel_set_all_rotor_angles(&AppId, &args);
    prompter->ShowMessage(result == AZEL_OK ? QStringLiteral("Ok") : QStringLiteral("error"));
}

void TForm1::acSetConfigExecute()
{
    azel_config config{};
    auto args = BlockRecord<azel_config_args>(&config);
    if (Entry.azel_get_config(&args) != AZEL_OK)
        return;
    Form3->LoadConfig(config);
    if (!Form3->ShowConfig(true))
        return;
    Form3->StoreConfig(config);
    const std::int32_t result = Entry.azel_set_config(&AppId, &args);
    prompter->ShowMessage(result == AZEL_OK ? QStringLiteral("Ok") : QStringLiteral("Error!"));
}

void TForm1::acSetRotorConfigExecute()
{
    QString rotor;
    if (!AskRotorNumber(rotor))
        return;
    azel_rotor_config config{};
    auto args = BlockRecord<azel_rotor_config_args>(&config);
    args.rotor = RotorNumber(rotor);
    if (Entry.azel_get_rotor_config(&args) != AZEL_OK)
        return;
    frmRotorParams->LoadRotorConfig(config);
    if (!frmRotorParams->ShowRotorConfig(false))
        return;
    frmRotorParams->StoreRotorConfig(config);
    const std::int32_t result = Entry.azel_set_rotor_config(&AppId, &args);
    prompter->ShowMessage(result == AZEL_OK ? QStringLiteral("Ok") : QStringLiteral("Error."));
}
