// How a one-shot command tells its outcome: a line or a JSON object on
// stdout, errors as one line on stderr, and the exit status.
#ifndef ROTORCTL_REPORT_H
#define ROTORCTL_REPORT_H

#include "cli.h"

#include <cstdint>
#include <string>

namespace rotorctl {

class Reporter {
public:
    explicit Reporter(const Invocation &inv) : inv_(inv) {}

    // Success with a text line (may be empty) and the JSON members after "ok".
    int ok(const std::string &text, const std::string &json_members = {}) const;
    // A library call failed: its message (or the one given), and the exit
    // status of its code.
    int failed(const char *step, std::int32_t code, const std::string &message = {}) const;
    // The command's own call: "ok" when it succeeded, else its failure.
    int done(std::int32_t code) const;
    int other_failure(int status, const std::string &message,
                      const std::string &json_members = {}) const;
    // Flushes stdout once the command is done: output that could not be
    // written turns a success into kExitInternal, with one line on stderr.
    // Returns the exit status.
    int output_failure(int status) const;

private:
    const char *name() const;

    const Invocation &inv_;
};

}  // namespace rotorctl

#endif
