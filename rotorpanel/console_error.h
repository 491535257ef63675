// The error that ends a console action.
#ifndef ROTORPANEL_CONSOLE_ERROR_H
#define ROTORPANEL_CONSOLE_ERROR_H

#include <QString>

#include <stdexcept>

// Raised inside an action (a text that is not a number, an item index that
// does not exist); caught at the action's boundary and shown in an error box.
class ConsoleError : public std::runtime_error {
public:
    explicit ConsoleError(const QString &message);
    QString Message() const;
};

#endif
