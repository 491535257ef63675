// --help: the prose around what the command and option tables give.
#include "cli.h"

#include "commands.h"
#include "console.h"
#include "fields.h"
#include "options.h"
#include "orbit_commands.h"
#include "results.h"
#ifdef _WIN32
#include "service.h"
#endif

#include <algorithm>
#include <initializer_list>

namespace rotorctl {

namespace {

constexpr std::size_t kWidth = 80;
// A longer label stands on a line of its own above its help.
constexpr std::size_t kLongestLabel = 22;

// Words as lines of at most 80 columns, the first after `lead`, the rest
// after `indent`; a word "\n" breaks the line where it stands.
std::string wrapped(const std::vector<std::string> &words, std::string lead, const std::string &indent) {
    std::string out, line = std::move(lead);
    bool bare = true;  // nothing after the lead yet
    for (const std::string &w : words) {
        // A line may fill all 80 columns: at 75 columns a space and a 4-letter word still fit, a
        // 5-letter word starts a new line. The width is not tested while the line is bare, so a
        // word too long for any line is set there whole instead of pushing out an empty line
        // first.
        if (w == "\n" || (!bare && line.size() + 1 + w.size() > kWidth)) {
            out += line + "\n";
            line = indent;
            bare = true;
            if (w == "\n") continue;
        }
        if (!bare) line += ' ';
        line += w;
        bare = false;
    }
    return out + line + "\n";
}

// Cuts text at blanks and newlines for wrapped, with a newline kept as a word of its own: "a
// b\nc" gives a, b, "\n" and c. Runs of blanks give no empty words, and the blank added at the end
// of the text pushes out the last word.
std::vector<std::string> words_of(const std::string &text) {
    std::vector<std::string> out;
    std::string word;
    for (char c : text + " ") {
        if (c != ' ' && c != '\n') {
            word += c;
            continue;
        }
        if (!word.empty()) out.push_back(word);
        word.clear();
        if (c == '\n') out.push_back("\n");
    }
    return out;
}

// The options of these groups this build has, each help at one column;
// those it has not, named after them.
std::string option_lines(std::initializer_list<HelpGroup> groups) {
    // Two passes: the help column depends on the widest label shown, so nothing can be laid out
    // until the whole table has been read.
    std::vector<const OptionSpec *> shown;
    std::string missing;
    std::size_t column = 0;
    for (const OptionSpec &o : option_table()) {
        if (std::find(groups.begin(), groups.end(), o.group) == groups.end()) continue;
        if (!o.built()) {
            missing += (missing.empty() ? "" : ", ") + std::string(o.name);
            continue;
        }
        shown.push_back(&o);
        const std::size_t n = option_label(o).size();
        if (n <= kLongestLabel) column = std::max(column, n);
    }
    std::string out;
    // Two blanks before the label and two after the widest one that counts: with a widest label of
    // 16 characters, help starts after 20 columns.
    const std::string indent(2 + column + 2, ' ');
    for (const OptionSpec *o : shown) {
        std::string lead = "  " + option_label(*o);
        if (lead.size() > 2 + kLongestLabel) {
            out += lead + "\n";
            lead = indent;
        }
        // Pads the label to the help column. This cannot cut a label short: those up to
        // kLongestLabel were counted in column, and a longer one has just been replaced by the
        // indent.
        lead.resize(indent.size(), ' ');
        out += wrapped(words_of(o->help + (o->repeatable ? " (repeatable)" : "")), lead, indent);
    }
    if (!missing.empty())
        out += wrapped(words_of(missing + ": not part of the " + kThisPlatformName + " build)"), "  (", "  ");
    return out;
}

// The general options as the synopsis gives them, each with the one it
// excludes: "[--tcp HOST[:PORT] | --serial PORT[@BAUD]]".
std::string synopsis() {
    std::vector<std::string> words;
    const std::vector<OptionSpec> &table = option_table();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const OptionSpec &o = table[i];
        if (o.group != HelpGroup::General || !o.built()) continue;
        std::string word = "[" + spelled(o);
        // Puts the next row in the same brackets and steps over it, so a pair that excludes each
        // other must be neighbours in the table, as --tcp and --serial are; apart, each would get
        // its own brackets. The pair is one word to wrapped, blanks included, so no line breaks
        // inside it.
        if (o.excludes && i + 1 < table.size() && table[i + 1].name == std::string(o.excludes))
            word += " | " + spelled(table[++i]);
        words.push_back(word + "]");
    }
    words.insert(words.end(), {"COMMAND", "[ARGS...]"});
    // 16 is the length of the lead, so later lines start under the first option.
    return wrapped(words, "usage: rotorctl ", std::string(16, ' '));
}

std::string field_names(const std::vector<Field> &fields) {
    std::vector<std::string> names;
    for (const auto &f : fields)
        if (f.type != FieldType::Reserved) names.push_back(f.name);
    return wrapped(names, "    ", "    ");
}

}  // namespace

// Options are drawn from the table group by group, so a new row in a group named here shows up by
// itself, while a new HelpGroup stays out of --help until it gets an option_lines call.
std::string help_text() {
    std::string t = synopsis() +
                    "\n"
                    "Drives a rotator controller through rotorlink, one command per run, or serves\n"
                    "the rotctld protocol to tracking programs.\n"
                    "\n"
                    "Options (every command but new-app-id needs a link, --tcp or --serial):\n";
    t += option_lines({HelpGroup::General, HelpGroup::Program});
    t += "\n"
         "Commands (R is a rotor number from 0):\n";
    for (const auto &c : command_table()) t += wrapped(usage_words(c), "  ", std::string(8, ' '));
    t += "\n"
         "  set-config and set-rotor-config read the block, change only the named\n"
         "  fields and write it back. VALUE is a number or, for fields with items, the\n"
         "  item text (\"template=1:AZ, 2:EL\", \"use_short_way=ON\", \"input=ELECTRONIC\").\n"
         "  Controller fields:\n";
    t += field_names(config_fields());
    t += "  Rotor fields:\n";
    t += field_names(rotor_config_fields());
    t += "\n";
    t += option_lines({HelpGroup::Moves});
    t += "\n"
         "serve: listens for rotctld clients (127.0.0.1:4533 by default; port 0 picks a\n"
         "free port; the address is printed on stdout), logs on with the identifier kept\n"
         "in the identifier file (made there at the first run) or --app-id, and keeps the\n"
         "link open, reconnecting when it fails.\n";
    t += option_lines({HelpGroup::Serve});
    t += "  Every target goes to the turn of the rotor's range that follows the pass\n"
         "  without an unwind; the park position is the rotors' own angles, reached exactly.\n"
         "  Front ends beside the rotctld listener, each optional, in any combination:\n";
    t += option_lines({HelpGroup::FrontEnds});
    // Ends without a newline: the next piece goes on in the same line.
    t += kFrontEndLinks;
    t += " Each front end's line\n"
         "  (\"gs232b on LINK\", \"udp on ADDRESS\") follows the listening line on stdout.\n";
    t += option_lines({HelpGroup::Console});
    t += "\n" + orbit_help_text();
    t += option_lines({HelpGroup::Orbit});
#ifdef _WIN32
    t += service_help();
#endif
    t += "\n"
         "Exit status:\n";
    t += exit_status_table();
    return t;
}

}  // namespace rotorctl
