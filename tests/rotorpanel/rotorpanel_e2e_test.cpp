// End to end: the console's own binding loads the real rotorlink.so from
// the program's folder (bin/, while the test runs elsewhere) and drives
// rotorsim over a pseudo-terminal and over TCP port 23; every outcome is
// checked in the simulator's state file as well as in the messages.
#include "option_group.h"
#include "panel_support.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// Why the TCP test cannot run, or empty when this process has a network
// namespace of its own (made before any thread exists).
QString privateNetworkProblem;

bool WriteFile(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size();
    ::close(fd);
    return ok;
}

void EnterPrivateNetwork()
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWNET) != 0) {
        // Without the right to make one, a user namespace of our own gives it.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            privateNetworkProblem = QStringLiteral("no network namespace: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return;
        }
        WriteFile("/proc/self/setgroups", "deny");
        WriteFile("/proc/self/uid_map", QByteArray("0 ") + QByteArray::number(uid) + " 1");
        WriteFile("/proc/self/gid_map", QByteArray("0 ") + QByteArray::number(gid) + " 1");
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (fd < 0 || ::ioctl(fd, SIOCGIFFLAGS, &request) != 0 ||
        (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) != 0))
        privateNetworkProblem = QStringLiteral("cannot bring up lo: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    if (fd >= 0)
        ::close(fd);
    // Let the library's echo probe use an unprivileged ICMP socket here.
    WriteFile("/proc/sys/net/ipv4/ping_group_range", "0 2147483647");
}

using State = QMap<QString, QString>;

} // namespace

class EndToEndTest : public QObject, private ConsoleFixture {
    Q_OBJECT
private slots:
    void init()
    {
        OpenConsole();
        QVERIFY(dir.isValid());
        statePath = dir.filePath("state");
    }

    void cleanup()
    {
        CloseConsole();
        StopSimulator();
    }

    void overPseudoTerminal()
    {
        QVERIFY(QDir::currentPath() != QCoreApplication::applicationDirPath());
        const QString link = dir.filePath("COM");
        StartSimulator({"--pty", link});
        const State start = WaitState(0);

        Press("btnLoad");
        QCOMPARE(prompter.messages.last(), QStringLiteral("DLL loaded"));
        // Bound from the library beside the program, not another copy.
        Dl_info where{};
        QVERIFY(dladdr(reinterpret_cast<void *>(Entry.azel_logon), &where) != 0);
        QCOMPARE(QFileInfo(QString::fromLocal8Bit(where.dli_fname)).canonicalFilePath(),
                 QFileInfo(QCoreApplication::applicationDirPath() + "/rotorlink.so").canonicalFilePath());

        Press("btn_azel_new_app_id");
        QVERIFY(AppId.word1 != 0 || AppId.word2 != 0);
        QCOMPARE(label(), QStringLiteral("App ID: ") + AppIdToText(AppId));
        QVERIFY2(AppId.word1 != 0 && AppId.word2 != 0, "an identifier with a zero word cannot log on");

        prompter.Answer_(link);
        Press("btn_azel_com_init");
        QCOMPARE(prompter.messages.last(), QStringLiteral("Success."));

        Press("btn_angle4");
        QCOMPARE(prompter.messages.last(), QStringLiteral("Ok"));
        State s = WaitState(1);
        QCOMPARE(s["last_command"], QStringLiteral("logon"));
        QCOMPARE(s["owner"], AppIdToText(AppId));

        prompter.Answer_("0");
        Press("btn_angle");
        QCOMPARE(prompter.messages.last(), QStringLiteral("ROTOR 0: 0.0"));
        QCOMPARE(WaitState(2)["last_command"], QStringLiteral("get-rotor-angle"));

        ClickInModal("Button1", [](QWidget *w) {
            w->findChild<QLineEdit *>("Edit1")->setText(QStringLiteral("45.5"));
            w->findChild<QLineEdit *>("Edit2")->setText(QStringLiteral("30"));
        });
        Press("btn_angle7");
        QCOMPARE(prompter.messages.last(), QStringLiteral("Ok"));
        s = WaitState(3);
        QCOMPARE(s["last_command"], QStringLiteral("set-all-rotor-angles"));
        QCOMPARE(s["rotor0_target"], QStringLiteral("45.500"));
        QCOMPARE(s["rotor1_target"], QStringLiteral("30.000"));

        // A calibration puts the angle at once; "Get angles" reads both.
        ClickInModal("Button1", [](QWidget *w) {
            w->findChild<QLineEdit *>("Edit1")->setText(QStringLiteral("12.5"));
            w->findChild<QCheckBox *>("CheckBox1")->setChecked(true);
        });
        Press("btn_angle6");
        QCOMPARE(prompter.messages.last(), QStringLiteral("Ok"));
        s = WaitState(4);
        QCOMPARE(s["rotor0_angle"], QStringLiteral("12.500"));
        ClickInModal("Button1", [](QWidget *w) {
            w->findChild<QLineEdit *>("Edit2")->setText(QStringLiteral("7"));
        });
        Press("btn_angle7");
        Press("btn_angle1");
        QCOMPARE(prompter.messages.last(), QStringLiteral("ROTOR 0: 12.5, ROTOR 1: 7.0"));
        WaitState(6);

        QString shownTemplate;
        ClickInModal("Button1", [&](QWidget *w) {
            shownTemplate = w->findChild<QComboBox *>("cbxTemplate")->currentText();
        });
        Press("btn_angle2");
        QCOMPARE(shownTemplate, QStringLiteral("1:AZ, 2:EL"));
        QCOMPARE(WaitState(7)["last_command"], QStringLiteral("get-config"));

        ClickInModal("Button1", [](QWidget *w) {
            w->findChild<OptionGroup *>("UseShortWay")->findChildren<QRadioButton *>().at(1)->click();
            w->findChild<OptionGroup *>("ShowAzimuth")->findChildren<QRadioButton *>().at(1)->click();
            w->findChild<QComboBox *>("cbxControl1")->setCurrentIndex(3);
        });
        Press("btn_angle8");
        QCOMPARE(prompter.messages.last(), QStringLiteral("Ok"));
        s = WaitState(9);
        QCOMPARE(s["last_command"], QStringLiteral("set-config"));
        QCOMPARE(s["config"], QStringLiteral("03010000000000010300000000"));

        QString caption;
        int kind = -1, minAngle = 0, maxAngle = 0;
        prompter.Answer_("1");
        ClickInModal("Button1", [&](QWidget *w) {
            caption = w->windowTitle();
            kind = w->findChild<OptionGroup *>("gKing")->ItemIndex();
            minAngle = w->findChild<QSpinBox *>("MinAngle")->value();
            maxAngle = w->findChild<QSpinBox *>("MaxAngle")->value();
        });
        Press("btn_angle3");
        QCOMPARE(caption, QStringLiteral("CONFGI OF MOTOR 1"));
        QCOMPARE(kind, 1);
        QCOMPARE(minAngle, -15);
        QCOMPARE(maxAngle, 195);
        QCOMPARE(WaitState(10)["last_command"], QStringLiteral("get-rotor-config"));

        prompter.Answer_("1");
        ClickInModal("Button1", [&](QWidget *w) {
            caption = w->windowTitle();
            w->findChild<QSpinBox *>("MaxPower")->setValue(80);
            w->findChild<QSpinBox *>("StopAt")->setValue(7);
        });
        Press("btn_angle9");
        QCOMPARE(prompter.messages.last(), QStringLiteral("Ok"));
        QCOMPARE(caption, QStringLiteral("CONFGI OF MOTOR 1"));
        s = WaitState(12);
        QCOMPARE(s["last_command"], QStringLiteral("set-rotor-config"));
        // Only the edited bytes change; the reserved bytes travel back.
        QByteArray expected = QByteArray::fromHex(start["rotor1_config"].toLatin1());
        QCOMPARE(expected.size(), 36);
        const float stopAt = 7.0f;
        std::memcpy(expected.data() + offsetof(azel_rotor_config, stop_at), &stopAt, 4);
        expected[offsetof(azel_rotor_config, max_power)] = char(80);
        QCOMPARE(s["rotor1_config"].toLatin1(), expected.toHex().toUpper());
        QCOMPARE(s["rotor0_config"], start["rotor0_config"]);

        Press("btn_angle5");
        QCOMPARE(prompter.messages.last(), QStringLiteral("Ok"));
        s = WaitState(13);
        QCOMPARE(s["last_command"], QStringLiteral("logout"));
        QCOMPARE(s["owner"], QStringLiteral("none"));

        Press("btnFree");
        QCOMPARE(prompter.messages.last(), QStringLiteral("DLL unloaded"));
        QVERIFY(!IsMapped(QCoreApplication::applicationDirPath() + "/rotorlink.so"));
        CheckEnabled({"acLoadLib"});
        QCOMPARE(prompter.errors, QStringList());
    }

    void overTcpPort23()
    {
        if (!privateNetworkProblem.isEmpty())
            QSKIP(qPrintable(privateNetworkProblem));
        StartSimulator({"--tcp", "127.0.0.1:23"});
        WaitState(0);
        Press("btnLoad");
        Press("btn_azel_new_app_id");
        // Nothing answers there: this namespace has no other network.
        prompter.Answer_("10.255.255.1");
        Press("btn_azel_eth_init");
        QCOMPARE(prompter.messages.last(), QStringLiteral("Host not exists."));
        prompter.Answer_("127.0.0.1");
        Press("btn_azel_eth_init");
        QCOMPARE(prompter.messages.last(), QStringLiteral("Success."));
        Press("btn_angle4");
        QCOMPARE(prompter.messages.last(), QStringLiteral("Ok"));
        QCOMPARE(WaitState(1)["owner"], AppIdToText(AppId));
        Press("btn_angle1");
        QCOMPARE(prompter.messages.last(), QStringLiteral("ROTOR 0: 0.0, ROTOR 1: 0.0"));
        ClickInModal("Button1", [](QWidget *w) {
            w->findChild<QLineEdit *>("Edit1")->setText(QStringLiteral("90"));
        });
        Press("btn_angle6");
        QCOMPARE(prompter.messages.last(), QStringLiteral("Ok"));
        QCOMPARE(WaitState(3)["rotor0_target"], QStringLiteral("90.000"));
        Press("btn_angle5");
        QCOMPARE(WaitState(4)["owner"], QStringLiteral("none"));
        Press("btnFree");
        QCOMPARE(prompter.messages.last(), QStringLiteral("DLL unloaded"));
        QCOMPARE(prompter.errors, QStringList());
    }

private:
    void StartSimulator(const QStringList &transport)
    {
        sim = std::make_unique<QProcess>();
        sim->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim->start(QStringLiteral(ROTORSIM_PATH), transport + QStringList{"--state-file", statePath});
        QVERIFY2(sim->waitForStarted(), "rotorsim did not start");
        QVERIFY2(sim->waitForReadyRead(10000), "rotorsim printed no start line");
    }
    void StopSimulator()
    {
        if (!sim)
            return;
        sim->terminate();
        if (!sim->waitForFinished(5000))
            sim->kill();
        sim.reset();
        QFile::remove(statePath);
    }
    // The state once the simulator has taken this many requests.
    State WaitState(int requests)
    {
        State state;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            QFile file(statePath);
            if (file.open(QIODevice::ReadOnly)) {
                state.clear();
                for (const QByteArray &line : file.readAll().split('\n')) {
                    const auto eq = line.indexOf('=');
                    if (eq > 0)
                        state[QString::fromLatin1(line.left(eq))] = QString::fromLatin1(line.mid(eq + 1));
                }
                if (state.value("requests").toInt() >= requests)
                    return state;
            }
            QThread::msleep(10);
        }
        qWarning("rotorsim state never reached %d requests", requests);
        return state;
    }


    QTemporaryDir dir;
    QString statePath;
    std::unique_ptr<QProcess> sim;
};

int main(int argc, char *argv[])
{
    EnterPrivateNetwork(); // before QApplication starts any thread
    QApplication app(argc, argv);
    EndToEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "rotorpanel_e2e_test.moc"
