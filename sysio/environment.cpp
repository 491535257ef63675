#include "sysio.h"

#include <cmath>
#include <cstdlib>

namespace sysio {

std::chrono::milliseconds wait_from_environment(const char *name, std::chrono::milliseconds fallback) {
    const char *text = std::getenv(name);
    if (!text || !*text) return fallback;
    char *end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (*end || !std::isfinite(seconds) || seconds <= 0 || seconds > 3600) return fallback;
    return std::chrono::milliseconds(static_cast<long long>(std::lround(seconds * 1000)));
}

}  // namespace sysio
