// Preloaded into an installed rotorpanel under the offscreen platform: it
// presses "Load lib" as the console's tests do (the button by its name,
// once enabled), prints the message the console showed and the rotorlink
// files the process mapped, and waits for "Free lib" to become usable.
// Ends the program with 0 when every step came, 1 when one did not in time.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

QPushButton *FindButton(const char *name)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *b = top->findChild<QPushButton *>(QString::fromLatin1(name)))
            return b;
    return nullptr;
}

bool Usable(const QPushButton *b) { return b && b->isVisible() && b->isEnabled(); }

void PrintMappedLibraries()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return;
    QSet<QString> seen;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0 || !line.contains("rotorlink.so"))
            continue;
        const QString path = QString::fromLocal8Bit(line.mid(slash));
        if (!seen.contains(path)) {
            seen.insert(path);
            std::printf("mapped: %s\n", qPrintable(path));
        }
    }
}

void Drive()
{
    auto *timer = new QTimer(qApp);
    auto *clock = new QElapsedTimer;
    clock->start();
    auto step = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, step] {
        if (clock->elapsed() > 15000) {
            std::printf("agent: step %d did not come\n", *step);
            std::fflush(stdout);
            timer->stop();
            QCoreApplication::exit(1);
            return;
        }
        if (*step == 0) {
            QPushButton *load = FindButton("btnLoad");
            if (!Usable(load))
                return;
            // Queued: the click runs the console's modal message box, and
            // this timer must go on meanwhile.
            QTimer::singleShot(0, load, &QPushButton::click);
            *step = 1;
        } else if (*step == 1) {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            std::printf("message: %s\n", qPrintable(box->text()));
            PrintMappedLibraries();
            box->accept();
            *step = 2;
        } else if (Usable(FindButton("btnFree"))) {
            std::printf("free lib: enabled\n");
            std::fflush(stdout);
            timer->stop();
            QCoreApplication::exit(0);
        }
    });
    timer->start(20);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Drive)
