/*
 * Replaces Qt's message handler during start-up and collects platform messages in a list shared by
 * Hold, Reason and Release. A fatal message ends the process with one line built from that list;
 * otherwise Release restores the former handler and replays the list in order.
 */
#include "display_guard.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};

QtMessageHandler previous = nullptr;
std::vector<HeldMessage> held;

QString Reason(const QString &fatal)
{
    // The first held message with any text gives the reason; without one, the first line of the
    // fatal message does.
    for (const HeldMessage &m : held) {
        const QString text = m.text.trimmed();
        if (text.isEmpty())
            continue;
        // xcb names the display it tried, which is nothing when unset.
        if (text == QLatin1String("could not connect to display") && qEnvironmentVariableIsEmpty("DISPLAY"))
            return QStringLiteral("DISPLAY is not set");
        return text;
    }
    return fatal.section(QLatin1Char('\n'), 0, 0).trimmed();
}

void Hold(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        const QByteArray line = ("rotorpanel: no usable display (" + Reason(text) + ")\n").toLocal8Bit();
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
        // _Exit skips the normal exit work, so the line is flushed by hand.
        std::fflush(stderr);
        std::_Exit(1);
    }
    const std::string category = context.category ? context.category : "";
    if (category.rfind("qt.qpa", 0) == 0)
        held.push_back({type, category, text});
    else
        previous(type, context, text);
}

} // namespace

DisplayGuard::DisplayGuard() { previous = qInstallMessageHandler(Hold); }

void DisplayGuard::Release()
{
    // The destructor calls Release as well, so the flag makes a second call do nothing.
    if (!active)
        return;
    active = false;
    qInstallMessageHandler(previous);
    for (const HeldMessage &m : std::exchange(held, {})) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.category.c_str());
        previous(m.type, context, m.text);
    }
}
