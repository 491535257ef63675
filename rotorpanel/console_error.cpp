#include "console_error.h"

ConsoleError::ConsoleError(const QString &message) : console::ConsoleError(message.toStdString()) {}

QString ConsoleError::Message() const { return QString::fromStdString(what()); }
