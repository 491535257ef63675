// The bridge's log: one line on stderr per event, "rotorctl: " first.
#ifndef ROTORCTL_LOG_H
#define ROTORCTL_LOG_H

namespace rotorctl {

void log_line(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace rotorctl

#endif
