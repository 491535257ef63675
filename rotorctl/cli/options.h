// rotorctl's options in one table: a row per option with its value, the
// reader that takes it into the Invocation, its help, which commands and
// platforms take it. The command line, --help, the usage lines and the bash
// completion are made from it; a test holds the man page to it.
#ifndef ROTORCTL_OPTIONS_H
#define ROTORCTL_OPTIONS_H

#include "cli.h"

#include <string>
#include <vector>

namespace rotorctl {

// What went wrong with a command line; status 0: nothing.
struct Problem {
    int status = 0;
    std::string message;
    explicit operator bool() const { return status != 0; }
};

Problem problem(int status, std::string message);

enum Platform : unsigned { kLinux = 1u << 0, kWindows = 1u << 1, kEveryPlatform = kLinux | kWindows };

// The platform of this build and its name in messages (console_posix.cpp,
// console_win32.cpp).
extern const Platform kThisPlatform;
extern const char *const kThisPlatformName;

// Where --help lists an option: the paragraphs it stands under.
enum class HelpGroup {
    General,    // in the synopsis: link, identifier, output
    Program,    // stand for a command of their own (--help, --version)
    Moves,      // after the commands that move the rotors
    Serve,      // serve's own
    FrontEnds,  // serve's front ends beside the rotctld listener
    Console,    // serve's web console and position log
    Orbit,      // passes' and look's own
};

// What bash offers for the option's value.
enum class Completion { Nothing, Files, Devices, Hosts };

struct OptionSpec;

// One option as it stands on the command line: its value after "=" or as
// the next word; has_value is false for a flag or a left-out optional value.
struct GivenOption {
    const OptionSpec &option;
    std::string value;
    bool has_value;
};

using ReadOption = Problem (*)(const GivenOption &, Invocation &);

struct OptionSpec {
    const char *name;             // "--tcp"
    const char *alias = nullptr;  // another spelling ("-h")
    const char *value = nullptr;  // "HOST[:PORT]"; none: a flag
    bool value_optional = false;  // a number that follows, taken only then (--wait [TOL])
    unsigned commands = 0;        // the CommandFlags of the commands that take it (any one); 0: every command
    std::vector<const char *> needs = {};  // options it belongs to, given beside it
    unsigned needs_for = 0;                // the commands `needs` holds for; 0: all that take it
    const char *excludes = nullptr;        // an option it cannot stand beside
    bool repeatable = false;               // else given once at most
    unsigned platforms = kEveryPlatform;
    Completion completes = Completion::Nothing;
    HelpGroup group = HelpGroup::General;
    std::string help;  // wrapped to fit; "\n" breaks the line there
    ReadOption read = nullptr;

    bool built() const { return (platforms & kThisPlatform) != 0; }
};

// Every option, this platform's or not, in the order --help gives them.
const std::vector<OptionSpec> &option_table();

// By name or alias; nullptr: no such option.
const OptionSpec *find_option(const std::string &name);

// "--wait [TOL]", "--tcp HOST[:PORT]", "--flip".
std::string spelled(const OptionSpec &option);
// As --help and the man page name it: "-h, --help".
std::string option_label(const OptionSpec &option);

// Whether the command takes the option.
bool takes(const CommandSpec &command, const OptionSpec &option);

// The commands that have any of `flags`: "serve", "set-angle and set-angles".
std::string commands_taking(unsigned flag);

}  // namespace rotorctl

#endif
