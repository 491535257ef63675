// Result codes of rotorlink as rotorctl reports them: a message and an exit
// status for each.
#ifndef ROTORCTL_RESULTS_H
#define ROTORCTL_RESULTS_H

#include <cstdint>
#include <string>

namespace rotorctl {

// Exit statuses that do not come from a result code.
enum ExitStatus : int {
    kExitOk = 0,
    kExitInternal = 1,        // unexpected failure inside rotorctl itself, or stdout not written
    kExitUsage = 2,           // bad command line: unknown command or option, missing argument
    kExitBadValue = 3,        // a value that cannot be used: number, field name, item text
    kExitNotReached = 4,      // --wait: the rotors stopped moving outside the tolerance
    kExitListen = 5,          // serve: cannot listen on the given address, or open a front end's port
    kExitIdFileBusy = 6,      // serve: another running bridge holds the identifier file
    kExitUnknownResult = 20,  // the library returned a code it does not document
    kExitInterrupted = 130,   // Ctrl-C during --wait (stop-all was sent)
};

struct ResultInfo {
    std::int32_t code;
    const char *name;     // AZEL_OK, AZEL_BAD_PARAM, ...
    const char *message;  // what rotorctl prints
    int exit_status;
};

// The documented result codes in table order; nullptr for any other code.
const ResultInfo *find_result(std::int32_t code);
const ResultInfo *result_table(std::size_t &count);

std::string result_name(std::int32_t code);
std::string result_message(std::int32_t code);
int exit_status_for(std::int32_t code);
// Text for the exit status table shown by --help and in the README.
std::string exit_status_table();

}  // namespace rotorctl

#endif
