// The error that ends a console action, as the Qt console sees it.
#ifndef ROTORPANEL_CONSOLE_ERROR_H
#define ROTORPANEL_CONSOLE_ERROR_H

#include "core/console_error.h"

#include <QString>

// Raised inside an action (a text that is not a number, an item index that
// does not exist); caught at the action's boundary and shown in an error box.
class ConsoleError : public console::ConsoleError {
public:
    explicit ConsoleError(const QString &message);
    QString Message() const;
};

// Runs f; an error of the console core leaves it as a ConsoleError.
template <class F> decltype(auto) WithConsoleErrors(F &&f)
{
    try {
        return f();
    } catch (const ConsoleError &) {
        throw;
    } catch (const console::ConsoleError &error) {
        throw ConsoleError(QString::fromStdString(error.what()));
    }
}

#endif
