// The bridge's log: one line on stderr per event, "rotorctl: " first.
#ifndef ROTORCTL_LOG_H
#define ROTORCTL_LOG_H

namespace rotorctl {

// With mingw, plain printf checks against msvcrt's formats, while the
// vsnprintf used is the C99 one (%zu, %lld); clang knows no gnu_printf.
#ifdef __MINGW32__
#define ROTORCTL_PRINTF_FORMAT gnu_printf
#else
#define ROTORCTL_PRINTF_FORMAT printf
#endif

void log_line(const char *format, ...) __attribute__((format(ROTORCTL_PRINTF_FORMAT, 1, 2)));

}  // namespace rotorctl

#endif
