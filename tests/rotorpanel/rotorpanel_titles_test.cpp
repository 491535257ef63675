// The titles the window system shows: the console on the xcb platform,
// under an X server of the test's own (Xvfb), each title read back as
// _NET_WM_NAME from the server, not from windowTitle(). Qt appends the
// application's display name there when one is set.
#include "console_forms.h"
#include "panel_script.h"
#include "prompter.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QtTest>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

xcb_atom_t Atom(xcb_connection_t *c, const char *name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr), &free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The window's _NET_WM_NAME as the server holds it; Qt's own connection, so
// everything Qt sent before is in place.
QString NetWmName(QWidget *window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return QStringLiteral("<not on X11>");
    xcb_connection_t *c = x11->connection();
    const xcb_atom_t name = Atom(c, "_NET_WM_NAME"), utf8 = Atom(c, "UTF8_STRING");
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, static_cast<xcb_window_t>(window->winId()), name, utf8, 0, 1024), nullptr),
        &free);
    if (!reply || reply->type != utf8)
        return QStringLiteral("<no _NET_WM_NAME>");
    return QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

// The title of the next modal box once it is shown (and its width), which
// is then closed.
void ReadModalTitle(QString *title, int *width = nullptr)
{
    WhenModal([title, width](QWidget *box) {
        *title = NetWmName(box);
        if (width)
            *width = box->width();
        box->close();
    });
}

} // namespace

class TitlesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { forms = std::make_unique<TConsoleForms>(); }
    void cleanupTestCase() { forms.reset(); }

    void windows_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("title");
        QTest::newRow("main") << "Main" << "Form1";
        QTest::newRow("angles") << "Angles" << "Form2";
        QTest::newRow("controller configuration") << "Config" << "Motor configuration";
        QTest::newRow("rotor parameters") << "RotorParams" << "Rotor params";
    }
    void windows()
    {
        QFETCH(QString, form);
        QFETCH(QString, title);
        QWidget *window = form == "Main"     ? static_cast<QWidget *>(&forms->Main)
                          : form == "Angles" ? static_cast<QWidget *>(&forms->Angles)
                          : form == "Config" ? static_cast<QWidget *>(&forms->Config)
                                             : static_cast<QWidget *>(&forms->RotorParams);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(NetWmName(window), title);
        if (form != "Main")
            window->hide();
    }

    // The main form's view of a rotor's configuration names the rotor in the
    // dialog's caption; the window system shows exactly that too.
    void captionSetLater()
    {
        QWidget &dialog = forms->RotorParams;
        dialog.setWindowTitle(QStringLiteral("CONFGI OF MOTOR 1"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(NetWmName(&dialog), QStringLiteral("CONFGI OF MOTOR 1"));
        dialog.hide();
    }

    // The console's boxes, owned by the main window: a plain message, an
    // error box and input boxes carry their own captions and nothing else.
    // A message box is wide enough for its caption beside the window
    // manager's buttons, however short its text.
    void boxes()
    {
        DialogPrompter boxes(&forms->Main);
        QString title;
        int width = 0;
        ReadModalTitle(&title, &width);
        boxes.ShowMessage(QStringLiteral("DLL loaded"));
        QCOMPARE(title, QStringLiteral("Rotorpanel"));
        QVERIFY2(width >= kBoxMinimumWidth, qPrintable(QString::number(width)));
        ReadModalTitle(&title, &width);
        boxes.ShowError(QStringLiteral("Ok"));
        QCOMPARE(title, QStringLiteral("Rotorpanel"));
        QVERIFY2(width >= kBoxMinimumWidth, qPrintable(QString::number(width)));
        ReadModalTitle(&title);
        boxes.ShowError(QStringLiteral("Device is used by another user."));
        QCOMPARE(title, QStringLiteral("Rotorpanel"));
        QString host = QStringLiteral("127.0.0.1");
        ReadModalTitle(&title);
        QVERIFY(!boxes.InputQuery(QStringLiteral("Tets"), QStringLiteral("Host"), host));
        QCOMPARE(title, QStringLiteral("Tets"));
        QString rotor = QStringLiteral("0");
        ReadModalTitle(&title);
        QVERIFY(!boxes.InputQuery(QStringLiteral("Rotorpanel"), QStringLiteral("ROTOR number (from zero)"), rotor));
        QCOMPARE(title, QStringLiteral("Rotorpanel"));
    }

    // The same through the main window's own button: "Load lib" with no
    // library beside this program says so in a plain message.
    void loadLibMessage()
    {
        QString title;
        ReadModalTitle(&title);
        forms->Main.findChild<QPushButton *>(QStringLiteral("btnLoad"))->click();
        QCOMPARE(title, QStringLiteral("Rotorpanel"));
    }

private:
    std::unique_ptr<TConsoleForms> forms;
};

namespace {

// An X server of the test's own on a display number it picks itself
// (-displayfd), so parallel tests never collide; stopped at exit.
pid_t xvfb = -1;

void StopXvfb()
{
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
        xvfb = -1;
    }
}

bool StartXvfb()
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t parent = getpid();
    xvfb = fork();
    if (xvfb == 0) {
        // Ends with the test, even one that aborts; says nothing on the
        // test's output, which ctest reads to its end.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
               static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string display;
    pollfd p{fds[0], POLLIN, 0};
    char ch = 0;
    while (display.find('\n') == std::string::npos && poll(&p, 1, 20000) == 1 && read(fds[0], &ch, 1) == 1)
        display += ch;
    close(fds[0]);
    if (display.empty() || display.back() != '\n') {
        StopXvfb();
        return false;
    }
    display.pop_back();
    setenv("DISPLAY", (":" + display).c_str(), 1);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (!StartXvfb()) {
        fprintf(stderr, "rotorpanel_titles_test: Xvfb did not start\n");
        return 1;
    }
    atexit(StopXvfb);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("WAYLAND_DISPLAY");
    int status = 0;
    {
        QApplication app(argc, argv);
        TitlesTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    StopXvfb();
    return status;
}

#include "rotorpanel_titles_test.moc"
