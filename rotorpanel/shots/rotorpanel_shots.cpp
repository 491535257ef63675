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

    // Two azimuth rotors, unpaired: every frame of the dialog usable.
    const azel_config block{4, 1, 0, 0, 0, 1, 1, 0, /* control, protocol 1 */ 1, 4, /* 2 */ 3, 1, 0};
    forms.Config.LoadConfig(block);
    ClickInModal(QStringLiteral("Button2"), [](QWidget *w) { Save(w, QStringLiteral("motor-config.png")); });
    forms.Config.ShowConfig(true);

    // An azimuth rotor with both ramps in use.
    const azel_rotor_config rotor{-180.0f, 540.0f, 0.09375f, 5.0f, /* state, type, kind, input */ 1, 0, 0, 1,
                                  /* start times, powers */ 2, 4, 30, 30, 60, 100,
                                  /* stop times, powers */ 1, 2, 3, 100, 50, 20,
                                  /* max power, pulses timeout */ 100, 4, {0, 0}};
    forms.RotorParams.LoadRotorConfig(rotor);
    // The console's own caption, "CONFGI" as the controller's software spells it.
    forms.RotorParams.setWindowTitle(QStringLiteral("CONFGI OF MOTOR 0"));
    ClickInModal(QStringLiteral("Button2"), [](QWidget *w) { Save(w, QStringLiteral("rotor-params.png")); });
    forms.RotorParams.ShowRotorConfig(false);
    return failed ? 1 : 0;
}
