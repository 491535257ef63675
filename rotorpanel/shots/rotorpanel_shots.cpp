// Saves pictures of the console's main window and of each dialog, driven
// through their real operations: rotorpanel_shots OUTPUT_DIR [LINK]
// With LINK (a simulator's pseudo-terminal) the main window is shown logged
// on, every action enabled.
#include "console_forms.h"
#include "panel_script.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTextStream>

#include <cstdio>

namespace {

QString outDir;
bool failed = false;

void Save(QWidget *widget, const QString &name)
{
    const QString path = QDir(outDir).filePath(name);
    if (!widget->grab().save(path)) {
        std::fprintf(stderr, "rotorpanel_shots: cannot write %s\n", qPrintable(path));
        failed = true;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: rotorpanel_shots OUTPUT_DIR [LINK]\n");
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    TConsoleForms forms;
    TForm1 &mainWindow = forms.Main;
    ScriptedPrompter prompter;
    mainWindow.SetPrompter(&prompter);
    mainWindow.show();
    app.processEvents();
    auto press = [&mainWindow](const char *button) {
        mainWindow.alUpdate();
        mainWindow.findChild<QPushButton *>(QLatin1String(button))->click();
        mainWindow.alUpdate();
    };

    // The real library beside the program; a fresh identifier needs no link.
    press("btnLoad");
    if (prompter.messages.value(0) != QLatin1String("DLL loaded")) {
        std::fprintf(stderr, "rotorpanel_shots: rotorlink.so did not load\n");
        return 1;
    }
    press("btn_azel_new_app_id");
    if (argc == 3) {
        prompter.Answer_(QString::fromLocal8Bit(argv[2]));
        press("btn_azel_com_init");
        press("btn_angle4");
        if (prompter.messages != QStringList({"DLL loaded", "Success.", "Ok"})) {
            std::fprintf(stderr, "rotorpanel_shots: no logon through %s: %s\n", argv[2],
                         qPrintable(prompter.messages.join(QStringLiteral(", "))));
            return 1;
        }
    }
    app.processEvents();
    Save(&mainWindow, QStringLiteral("main.png"));

    ClickInModal(QStringLiteral("Button2"), [](QWidget *w) {
        Save(w, QStringLiteral("angles.png"));
    });
    forms.Angles.Edit1()->setText(QStringLiteral("45.5"));
    forms.Angles.Edit2()->setText(QStringLiteral("30"));
    forms.Angles.AskAngles(2);

    azel_config block{};
    block.template_ = 4;
    block.use_short_way = 1;
    block.start_rotor = 1;
    block.stop_rotor = 1;
    block.control1 = 1;
    block.protocol1 = 4;
    block.control2 = 3;
    block.protocol2 = 1;
    forms.Config.LoadConfig(block);
    ClickInModal(QStringLiteral("Button2"), [](QWidget *w) { Save(w, QStringLiteral("motor-config.png")); });
    forms.Config.ShowConfig(true);

    azel_rotor_config rotor{};
    rotor.min_angle = -180.0f;
    rotor.max_angle = 540.0f;
    rotor.gear = 0.09375f;
    rotor.stop_at = 5.0f;
    rotor.state = 1;
    rotor.input = 1;
    rotor.start_time1 = 2, rotor.start_time2 = 4, rotor.start_time3 = 30;
    rotor.start_power1 = 30, rotor.start_power2 = 60, rotor.start_power3 = 100;
    rotor.stop_time1 = 1, rotor.stop_time2 = 2, rotor.stop_time3 = 3;
    rotor.stop_power1 = 100, rotor.stop_power2 = 50, rotor.stop_power3 = 20;
    rotor.max_power = 100;
    rotor.pulses_timeout = 4;
    forms.RotorParams.LoadRotorConfig(rotor);
    forms.RotorParams.setWindowTitle(QStringLiteral("CONFGI OF MOTOR 0"));
    ClickInModal(QStringLiteral("Button2"), [](QWidget *w) { Save(w, QStringLiteral("rotor-params.png")); });
    forms.RotorParams.ShowRotorConfig(false);
    return failed ? 1 : 0;
}
