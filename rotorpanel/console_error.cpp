#include "console_error.h"

ConsoleError::ConsoleError(const QString &message) : std::runtime_error(message.toStdString()) {}

QString ConsoleError::Message() const { return QString::fromStdString(what()); }
