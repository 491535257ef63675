// Writes rotorctl's bash completion from its command table: the command
// names, each command's options as its usage shows them (serve's front-end
// options from their own table), the field names of the NAME=VALUE
// arguments, and the general options of the help's synopsis.
// Run at build time; the script it prints is what gets installed.
#include "cli.h"
#include "commands.h"
#include "fields.h"
#include "front_end_options.h"

#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using rotorctl::ArgKind;

struct Options {
    std::set<std::string> all, valued;  // valued: the next word is the value
};

// A value's placeholder: "PORT", or "[HOST:]PORT" (an optional part first).
bool is_value(const std::string &word) {
    std::size_t at = 0;
    if (word[0] == '[') {
        at = word.find(']');
        if (at == std::string::npos) return false;
        ++at;
    }
    return at < word.size() && std::isupper(static_cast<unsigned char>(word[at]));
}

// "--name VALUE" takes a value; "--name [VALUE]" and "--name" do not.
void read_options(const std::string &text, Options &out) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string name = words[i];
        while (!name.empty() && (name.front() == '[' || name.front() == '|')) name.erase(0, 1);
        while (!name.empty() && !std::isalnum(static_cast<unsigned char>(name.back())))
            name.pop_back();
        if (name.size() < 3 || name.compare(0, 2, "--") != 0) continue;
        out.all.insert(name);
        const bool closes = words[i].back() == ']';
        if (!closes && i + 1 < words.size() && is_value(words[i + 1])) out.valued.insert(name);
    }
}

std::string joined(const std::set<std::string> &names) {
    std::string out;
    // Appended piece by piece: a literal put in front of a temporary string
    // draws GCC 12's false -Wrestrict at -O2.
    for (const auto &n : names) {
        if (!out.empty()) out += ' ';
        out += n;
    }
    return out;
}

std::string field_names(const std::vector<rotorctl::Field> &fields) {
    std::string out;
    for (const auto &f : fields)
        if (f.type != rotorctl::FieldType::Reserved) {
            if (!out.empty()) out += ' ';
            out += f.name;
        }
    return out;
}

}  // namespace

int main() {
    // The general options are those of the synopsis, up to the first blank line.
    const std::string help = rotorctl::help_text();
    Options general;
    read_options(help.substr(0, help.find("\n\n")), general);
    general.all.insert({"--help", "--version"});
    Options every = general;

    std::string commands, command_options, field_positions, port_options;
    // The serial front ends' ports, and the options whose value is a file.
    for (const auto &f : rotorctl::kFrontEndFlags) {
        if (f.kind == rotorctl::FrontEndOption::Udp) continue;
        port_options += f.option;
        port_options += '|';
    }
    port_options += "--id-file|--log|--http-token-file|--tls-cert|--tls-key";
    for (const auto &c : rotorctl::command_table()) {
        if (!commands.empty()) commands += ' ';
        commands += c.name;
        Options own;
        read_options(rotorctl::usage(c), own);
        if (c.has(rotorctl::kBridge))
            for (const auto &f : rotorctl::kFrontEndFlags) {
                own.all.insert(f.option);
                own.valued.insert(f.option);
            }
        every.valued.insert(own.valued.begin(), own.valued.end());
        if (!own.all.empty())
            command_options +=
                "        " + std::string(c.name) + ") echo \"" + joined(own.all) + "\" ;;\n";
        for (std::size_t k = 0; k < c.args.size(); ++k) {
            const ArgKind kind = c.args[k].kind;
            if (kind != ArgKind::ConfigFields && kind != ArgKind::RotorFields) continue;
            const auto &fields = kind == ArgKind::ConfigFields ? rotorctl::config_fields()
                                                               : rotorctl::rotor_config_fields();
            field_positions += "        ";
            field_positions += c.name;
            field_positions += ") (( n >= ";
            field_positions += std::to_string(k);
            field_positions += " )) && echo \"";
            field_positions += field_names(fields);
            field_positions += "\" ;;\n";
        }
    }

    std::printf(
        "# bash completion for rotorctl, made from its command table at build time.\n"
        "_rotorctl()\n"
        "{\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    local valued=\" %s \" command=\"\" n=0 i w\n"
        "    COMPREPLY=()\n"
        "    case $prev in\n"
        "        --serial) COMPREPLY=($(compgen -f -- \"${cur:-/dev/tty}\")); return ;;\n"
        "        --tcp) COMPREPLY=($(compgen -A hostname -- \"$cur\")); return ;;\n"
        "        %s) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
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
        "complete -F _rotorctl rotorctl\n",
        joined(every.valued).c_str(), port_options.c_str(), joined(general.all).c_str(), commands.c_str(),
        command_options.c_str(), field_positions.c_str());
    return 0;
}
