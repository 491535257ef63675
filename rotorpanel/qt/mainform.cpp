/*
 * Shows the console core's actions as a Qt window. The constructor ties each QAction to
 * core.Execute and each button to its action, then lets the core initialise itself; from there the
 * core calls back through the TConsoleView methods, which convert strings and pass messages to the
 * current prompter. The other three dialogs are reached through their program-wide variables,
 * which must be set before an action opens one.
 */
#include "mainform.h"
#include "ui_mainform.h"

#include "action_button.h"
#include "angle_form.h"
#include "motor_config_form.h"
#include "motor_params_form.h"
#include "number_format.h"
#include "prompter.h"

#include <QAbstractEventDispatcher>
#include <QFile>

TForm1 *Form1 = nullptr;

QString DefaultLibFileName() { return QFile::decodeName(QByteArray::fromStdString(console::DefaultLibFileName())); }

bool LoadLib(const QString &FileName) { return console::LoadLib(QFile::encodeName(FileName).toStdString()); }

QString AppIdToText(const azel_app_id &Id) { return QString::fromStdString(console::AppIdToText(Id)); }

TForm1::TForm1(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()), dialogs(std::make_unique<DialogPrompter>(this)),
      prompter(dialogs.get()), core(*this)
{
    ui->setupUi(this);
    // A group is exclusive by default and would allow only one checkable action to be checked at a
    // time.
    ui->al->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    for (int a = 0; a < console::ActionCount; ++a) {
        const auto action = static_cast<console::TAction>(a);
        // Names in console::Actions must match the object names in the design, and the array index
        // is the TAction value, which SetActionEnabled uses to find the action again.
        actions[a] = findChild<QAction *>(QLatin1String(console::Actions[a].Name));
        connect(actions[a], &QAction::triggered, this, [this, action] { core.Execute(action); });
    }
    // Each button names its action in the design.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        const QString actionName = button->property("action").toString();
        if (QAction *action = findChild<QAction *>(actionName))
            BindButton(button, action);
    }
    // Action states are refreshed each time the event loop is about to wait, so changes made by
    // any handler show without an explicit call.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TForm1::alUpdate);
    // Comes after the widgets and the actions array are ready, because the core may call back into
    // this window.
    core.FormCreate();
    alUpdate();
}

TForm1::~TForm1() = default;

void TForm1::SetPrompter(Prompter *value) { prompter = value ? value : dialogs.get(); }

void TForm1::alUpdate() { core.alUpdate(); }

void TForm1::ShowMessage(const std::string &text) { prompter->ShowMessage(QString::fromStdString(text)); }

void TForm1::ShowError(const std::string &text) { prompter->ShowError(QString::fromStdString(text)); }

bool TForm1::InputQuery(const std::string &caption, const std::string &prompt, std::string &value)
{
    QString text = QString::fromStdString(value);
    const bool ok = prompter->InputQuery(QString::fromStdString(caption), QString::fromStdString(prompt), text);
    // On cancel the caller's value stays as it was.
    if (ok)
        value = text.toStdString();
    return ok;
}

void TForm1::SetAppIdCaption(const std::string &caption)
{
    ui->lbAppId->setText(QString::fromStdString(caption));
    ui->lbAppId->adjustSize();
}

void TForm1::SetActionEnabled(console::TAction action, bool enabled) { actions[action]->setEnabled(enabled); }

std::string TForm1::DecimalSeparator() const { return DecimalSeparatorText(); }

// The leading :: is needed: inside the class, Form2 names this method and not the global pointer.
console::TAngleDialog &TForm1::Form2() { return ::Form2->Core(); }

console::TMotorConfigDialog &TForm1::Form3() { return ::Form3->Core(); }

console::TRotorParamsDialog &TForm1::frmRotorParams() { return ::frmRotorParams->Core(); }
