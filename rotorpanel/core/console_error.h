// The error that ends a console action where it was raised: a text that is
// not a number, an item index that does not exist. The action's boundary
// reports it in the error box; nothing after it runs.
#ifndef ROTORPANEL_CORE_CONSOLE_ERROR_H
#define ROTORPANEL_CORE_CONSOLE_ERROR_H

#include <stdexcept>
#include <string>

namespace console {

class ConsoleError : public std::runtime_error {
public:
    explicit ConsoleError(const std::string &message) : std::runtime_error(message) {}
};

} // namespace console

#endif
