// rotorctl's option table against what is made from it or written beside
// it: the man page's option list (written by hand), --help, and the bash
// completion as bash runs it.
#include "commands.h"
#include "options.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace rotorctl;

namespace {

using Names = std::set<std::string>;

std::string read_text(const std::string &path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A line of the page as it reads: macro and font escapes gone, the
// arguments of .B, .BR and the like run together as the macros print them.
std::string plain(const std::string &line) {
    std::string text = line;
    if (!line.empty() && line[0] == '.') {
        const auto space = line.find(' ');
        const std::string macro = line.substr(1, space == std::string::npos ? space : space - 1);
        const bool alternating = macro.size() == 2;  // .BR, .IR, .RB ...: no space between arguments
        text.clear();
        std::istringstream in(space == std::string::npos ? "" : line.substr(space + 1));
        for (std::string word; in >> std::ws && !in.eof();) {
            if (in.peek() == '"') {
                in.get();
                std::getline(in, word, '"');
            } else {
                in >> word;
            }
            if (!text.empty() && !alternating) text += ' ';
            text += word;
        }
    }
    for (const char *font : {"\\fB", "\\fI", "\\fR", "\\fP"}) text = replaced(text, font, "");
    return replaced(text, "\\-", "-");
}

struct PageOption {
    std::string spelled;  // "--tcp HOST[:PORT]"
    std::string body;     // the first line of its paragraph
};

// The tagged paragraphs of OPTIONS, a tag such as "--az-offset DEG,
// --el-offset DEG" giving each of its options.
std::vector<PageOption> page_options(const std::string &page) {
    std::vector<std::string> lines;
    std::istringstream in(page);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<PageOption> out;
    bool within = false;
    for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
        if (lines[i].rfind(".SH", 0) == 0) within = lines[i] == ".SH OPTIONS";
        if (!within || lines[i] != ".TP") continue;
        const std::string tag = plain(lines[i + 1]), body = plain(lines[i + 2]);
        for (std::size_t at = 0; at < tag.size();) {
            std::size_t comma = tag.find(", ", at);
            if (comma == std::string::npos) comma = tag.size();
            out.push_back({tag.substr(at, comma - at), body});
            at = comma + 2;
        }
    }
    return out;
}

// What a paragraph opens with: "For serve:", "For --http:", "For serve and
// passes:" for one that needs another only under some of its commands,
// nothing for an option of every command.
std::string scope_of(const OptionSpec &o) {
    if (!o.needs.empty() && !o.needs_for) return std::string("For ") + o.needs[0] + ":";
    if (o.commands) return "For " + commands_taking(o.commands) + ":";
    return "";
}

// The options named in the sentence of the page that starts with `opening`.
Names named_in(const std::string &page, const std::string &opening) {
    std::string text;
    for (std::istringstream in(page); !in.eof();) {
        std::string line;
        std::getline(in, line);
        text += plain(line) + " ";
    }
    const auto from = text.find(opening);
    if (from == std::string::npos) return {};
    const std::string sentence = text.substr(from, text.find('.', from) - from);
    Names out;
    for (std::size_t at = sentence.find("--"); at != std::string::npos; at = sentence.find("--", at + 2)) {
        const auto end = sentence.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-", at);
        out.insert(sentence.substr(at, end - at));
        at = end == std::string::npos ? sentence.size() : end;
    }
    return out;
}

std::string list(const Names &names) {
    std::string out;
    for (const std::string &n : names) out += "\n  " + n;
    return out;
}

}  // namespace

TEST(OptionTable, ManPageListsEveryOptionWithItsValueAndCommands) {
    const std::string page = read_text(ROTORCTL_MAN_PAGE);
    ASSERT_NE(page.find(".SH OPTIONS"), std::string::npos) << ROTORCTL_MAN_PAGE;
    Names in_page, in_table;
    std::map<std::string, std::string> body;
    for (const PageOption &p : page_options(page)) {
        in_page.insert(p.spelled);
        body[p.spelled] = p.body;
    }
    for (const OptionSpec &o : option_table()) {
        in_table.insert(spelled(o));
        if (o.alias) in_table.insert(o.alias + spelled(o).substr(std::string(o.name).size()));
        if (!body.count(spelled(o))) continue;
        const std::string scope = scope_of(o);
        SCOPED_TRACE(spelled(o) + ": " + body[spelled(o)]);
        const std::string opening = body[spelled(o)].substr(0, body[spelled(o)].find(':') + 1);
        EXPECT_EQ(opening.rfind("For ", 0) == 0 ? opening : "", scope);
    }
    Names page_only, table_only;
    for (const std::string &s : in_page)
        if (!in_table.count(s)) page_only.insert(s);
    for (const std::string &s : in_table)
        if (!in_page.count(s)) table_only.insert(s);
    EXPECT_TRUE(page_only.empty()) << "in the man page's OPTIONS, not in the table:" << list(page_only);
    EXPECT_TRUE(table_only.empty()) << "in the table, not in the man page's OPTIONS:" << list(table_only);
}

TEST(OptionTable, ManPageSaysWhichRepeatAndWhichWindowsLacks) {
    const std::string page = read_text(ROTORCTL_MAN_PAGE);
    Names repeatable, linux_only;
    for (const OptionSpec &o : option_table()) {
        if (o.repeatable) repeatable.insert(o.name);
        if (!(o.platforms & kWindows)) linux_only.insert(o.name);
    }
    EXPECT_EQ(named_in(page, "Every option but"), repeatable) << "the page names" << list(named_in(page, "Every option but"));
    const Names lacking = named_in(page, "The Windows build has no");
    EXPECT_EQ(lacking, linux_only) << "the page names" << list(lacking);
}

// Each option of this build stands in --help once, at the start of a line,
// and no other.
TEST(OptionTable, HelpNamesEachOptionOfThisBuildOnce) {
    const std::string help = help_text();
    for (const OptionSpec &o : option_table()) {
        SCOPED_TRACE(option_label(o));
        std::size_t lines = 0;
        const std::string start = "\n  " + option_label(o);
        for (std::size_t at = help.find(start); at != std::string::npos; at = help.find(start, at + 1)) {
            const char after = at + start.size() < help.size() ? help[at + start.size()] : '\n';
            lines += after == ' ' || after == '\n';
        }
        EXPECT_EQ(lines, o.built() ? 1u : 0u);
    }
}

namespace {

// What the completion offers for the words so far, the last one being
// completed; HOSTFILE is the hosts bash knows.
Names offered(const std::vector<std::string> &words, const std::string &hosts = "/dev/null") {
    std::vector<std::string> argv = {
        "env", "HOSTFILE=" + hosts, "bash", "-c",
        "source \"$0\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _rotorctl; printf '%s\\n' \"${COMPREPLY[@]}\"",
        ROTORCTL_COMPLETION, "rotorctl"};
    argv.insert(argv.end(), words.begin(), words.end());
    const support::RunResult r = support::run(argv);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    Names out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.insert(line);
    return out;
}

Names command_names() {
    Names out;
    for (const CommandSpec &c : command_table()) out.insert(c.name);
    return out;
}

}  // namespace

TEST(OptionTable, CompletionOffersEachCommandItsOptions) {
    for (const CommandSpec &c : command_table()) {
        SCOPED_TRACE(c.name);
        Names expected;
        for (const OptionSpec &o : option_table())
            if (o.built() && takes(c, o)) expected.insert(o.name);
        EXPECT_EQ(offered({c.name, "--"}), expected);
    }
}

// After an option that takes a value the next word is that value, not the
// command; what bash offers for the value follows the row.
TEST(OptionTable, CompletionSkipsAndCompletesValues) {
    const support::TempDir dir;
    std::ofstream(dir.path("cert.pem")).put('\n');
    std::ofstream(dir.path("hosts")) << "127.0.0.1 rotor-test-host\n";
    for (const OptionSpec &o : option_table()) {
        if (!o.built()) continue;
        SCOPED_TRACE(o.name);
        const bool valued = o.value && !o.value_optional;
        EXPECT_EQ(offered({o.name, "x", ""}), valued ? command_names() : Names{});
        if (!valued) continue;
        switch (o.completes) {
        case Completion::Nothing:
            EXPECT_EQ(offered({o.name, ""}), Names{});
            break;
        case Completion::Files:
            EXPECT_EQ(offered({o.name, dir.path("ce")}), Names{dir.path("cert.pem")});
            break;
        case Completion::Devices: {
            const Names devices = offered({o.name, ""});
            EXPECT_TRUE(devices.count("/dev/tty")) << list(devices);
            for (const std::string &d : devices) EXPECT_EQ(d.rfind("/dev/tty", 0), 0u) << d;
            break;
        }
        case Completion::Hosts:
            EXPECT_EQ(offered({o.name, "rotor-te"}, dir.path("hosts")), Names{"rotor-test-host"});
            break;
        }
    }
}

