#include "log.h"

#include <cstdarg>
#include <cstdio>

namespace rotorctl {

void log_line(const char *format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    std::fprintf(stderr, "rotorctl: %s\n", buf);
    std::fflush(stderr);
}

}  // namespace rotorctl
