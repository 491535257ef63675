// The commands of rotorctl in one table: a row per command with its
// arguments, what it needs, and the handler that runs it.
#ifndef ROTORCTL_COMMANDS_H
#define ROTORCTL_COMMANDS_H

#include "cli.h"
#include "link_calls.h"

#include <cstddef>
#include <string>
#include <vector>

namespace rotorctl {

class Reporter;

// How an argument is read into the Invocation.
enum class ArgKind {
    Rotor,         // rotor number 0..65535 into rotor
    StopRotor,     // rotor number 0..255 into rotor
    Degrees,       // an angle into the next of degrees[]
    MapFirst,      // 0..65535 into first
    MapLast,       // first..65535 into last
    ConfigFields,  // NAME=VALUE... of the controller block, the rest of the words
    RotorFields,   // NAME=VALUE... of a rotor block, the rest of the words
};

struct Arg {
    const char *name;  // as usage shows it
    ArgKind kind;
};

enum CommandFlag : unsigned {
    kNeedsLink = 1u << 0,     // --tcp or --serial
    kNeedsAppId = 1u << 1,    // --app-id
    kMovesRotors = 1u << 2,   // takes --calibration and --wait
    kBridge = 1u << 3,        // takes serve's options; keeps the link itself
    kPasses = 1u << 4,        // passes over the station, from element files
    kLook = 1u << 5,          // where a body stands in the station's sky
};

// What a handler works with.
struct Context {
    const Invocation &inv;
    Rotorlink &link;  // open for the commands that need one, but the bridge
    const Reporter &report;
};

struct CommandSpec {
    const char *name;
    std::vector<Arg> args;
    unsigned flags;
    int (*run)(const Context &);  // returns the exit status

    bool has(CommandFlag f) const { return (flags & f) != 0; }
};

const std::vector<CommandSpec> &command_table();
const CommandSpec *find_command(const std::string &name);

// "set-angle R DEG [--calibration] [--wait [TOL]]", the options this build
// has; usage_words: "set-angle R DEG", "[--calibration]", "[--wait [TOL]]".
std::string usage(const CommandSpec &command);
std::vector<std::string> usage_words(const CommandSpec &command);
std::size_t min_args(const CommandSpec &command);
std::size_t max_args(const CommandSpec &command);

// Runs a parsed invocation, opening the link around it where it needs one;
// returns the exit status.
int run_invocation(const Invocation &inv, Rotorlink &link);

// Entry of the program: parses the arguments and runs them.
int rotorctl_main(int argc, char **argv, Rotorlink &link);

}  // namespace rotorctl

#endif
