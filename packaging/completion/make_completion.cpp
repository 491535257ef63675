// Writes rotorctl's bash completion from its command and option tables: the
// command names, the options each command takes, which of them take a value
// and what bash offers for it, and the field names of the NAME=VALUE
// arguments. Run at build time; the script it prints is what gets installed.
#include "commands.h"
#include "fields.h"
#include "options.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using rotorctl::ArgKind;
using rotorctl::Completion;
using rotorctl::OptionSpec;

std::string joined(const std::vector<std::string> &words, char between) {
    std::string out;
    // Appended piece by piece: a literal put in front of a temporary string
    // draws GCC 12's false -Wrestrict at -O2.
    for (const auto &w : words) {
        if (!out.empty()) out += between;
        out += w;
    }
    return out;
}

// The options of this build that `keep` keeps, by name.
template <typename Keep>
std::string option_names(Keep keep, char between = ' ') {
    std::vector<std::string> names;
    for (const OptionSpec &o : rotorctl::option_table())
        if (o.built() && keep(o)) names.push_back(o.name);
    return joined(names, between);
}

// The case of the options whose value bash completes with `compgen`.
std::string value_case(Completion kind, const char *compgen) {
    const std::string names = option_names([kind](const OptionSpec &o) { return o.completes == kind; }, '|');
    if (names.empty()) return "";
    return "        " + names + ") COMPREPLY=($(compgen " + compgen + ")); return ;;\n";
}

std::string field_names(const std::vector<rotorctl::Field> &fields) {
    std::vector<std::string> names;
    for (const auto &f : fields)
        if (f.type != rotorctl::FieldType::Reserved) names.push_back(f.name);
    return joined(names, ' ');
}

// The script; its %s, in order: the options that take a value, the cases of
// the values bash completes, the general options, the commands, each
// command's options, where each takes field names.
constexpr const char *kScript =
    "# bash completion for rotorctl, made from its command and option tables at build time.\n"
    "_rotorctl()\n"
    "{\n"
    "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
    "    local valued=\" %s \" command=\"\" n=0 i w\n"
    "    COMPREPLY=()\n"
    "    case $prev in\n"
    "%s"
    "    esac\n"
    "    [[ $valued == *\" $prev \"* ]] && return\n"
    "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
    "        w=${COMP_WORDS[i]}\n"
    "        if [[ $w == -* ]]; then\n"
    "            [[ $w != *=* && $valued == *\" $w \"* ]] && ((i++))\n"
    "        elif [[ -z $command ]]; then\n"
    "            command=$w\n"
    "        else\n"
    "            ((n++))\n"
    "        fi\n"
    "    done\n"
    "    if [[ $cur == -* ]]; then\n"
    "        COMPREPLY=($(compgen -W \"%s $(_rotorctl_command_options \"$command\")\" -- \"$cur\"))\n"
    "    elif [[ -z $command ]]; then\n"
    "        COMPREPLY=($(compgen -W \"%s\" -- \"$cur\"))\n"
    "    else\n"
    "        COMPREPLY=($(compgen -S = -W \"$(_rotorctl_fields \"$command\" \"$n\")\" -- \"$cur\"))\n"
    "        [[ ${#COMPREPLY[@]} -gt 0 ]] && compopt -o nospace 2>/dev/null\n"
    "    fi\n"
    "}\n"
    "\n"
    "_rotorctl_command_options()\n"
    "{\n"
    "    case $1 in\n"
    "%s"
    "    esac\n"
    "}\n"
    "\n"
    "# Field names where the command takes NAME=VALUE (from argument n on).\n"
    "_rotorctl_fields()\n"
    "{\n"
    "    local n=$2\n"
    "    case $1 in\n"
    "%s"
    "    esac\n"
    "}\n"
    "\n"
    "complete -F _rotorctl rotorctl\n";

// "set-config) (( n >= 0 )) && echo \"template use_short_way ...\" ;;"
std::string field_case(const rotorctl::CommandSpec &c) {
    std::string out;
    for (std::size_t k = 0; k < c.args.size(); ++k) {
        const ArgKind kind = c.args[k].kind;
        if (kind != ArgKind::ConfigFields && kind != ArgKind::RotorFields) continue;
        const auto &fields = kind == ArgKind::ConfigFields ? rotorctl::config_fields()
                                                           : rotorctl::rotor_config_fields();
        out += "        ";
        out += c.name;
        out += ") (( n >= ";
        out += std::to_string(k);
        out += " )) && echo \"";
        out += field_names(fields);
        out += "\" ;;\n";
    }
    return out;
}

}  // namespace

int main() {
    std::string commands, command_options, field_cases;
    for (const auto &c : rotorctl::command_table()) {
        if (!commands.empty()) commands += ' ';
        commands += c.name;
        const std::string own = option_names([&c](const OptionSpec &o) { return o.commands && takes(c, o); });
        if (!own.empty()) command_options += "        " + std::string(c.name) + ") echo \"" + own + "\" ;;\n";
        field_cases += field_case(c);
    }
    const std::string valued = option_names([](const OptionSpec &o) { return o.value && !o.value_optional; });
    const std::string general = option_names([](const OptionSpec &o) { return o.commands == 0; });
    const std::string value_cases = value_case(Completion::Devices, "-f -- \"${cur:-/dev/tty}\"") +
                                    value_case(Completion::Hosts, "-A hostname -- \"$cur\"") +
                                    value_case(Completion::Files, "-f -- \"$cur\"");
    std::printf(kScript, valued.c_str(), value_cases.c_str(), general.c_str(), commands.c_str(),
                command_options.c_str(), field_cases.c_str());
    return 0;
}
