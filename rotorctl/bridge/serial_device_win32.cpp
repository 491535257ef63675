#include "link_keeper.h"

namespace rotorctl {

// A COM port name is the port itself, never a pseudo-terminal a reconnect
// could find replaced: every reconnect may open it.
std::optional<LinkKeeper::Device> device_at(const std::string &) { return std::nullopt; }

}  // namespace rotorctl
