// serve's front-end options on the command line: what each reads into,
// its defaults, and the lines refused before anything is opened.
#include "cli.h"
#include "results.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace rotorctl;

namespace {

std::vector<std::string> words(const std::string &line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::string described(const FrontEndOption &f) {
    std::string s = front_end_flag(f.kind).name;
    if (f.kind == FrontEndOption::Udp) return s + " " + sysio::endpoint_text(f.at);
    return s + " " + f.port + "@" + std::to_string(f.baud);
}

TEST(FrontEndOptions, EachIsReadInTheOrderGivenWithItsDefaults) {
    const struct {
        const char *line;
        const char *front_ends;  // described(), joined by ", "
    } cases[] = {
        {"--tcp 127.0.0.1 serve", ""},
        {"--tcp 127.0.0.1 serve --gs232 /tmp/gs", "gs232b /tmp/gs@9600"},
        {"--tcp 127.0.0.1 serve --gs232a=/dev/ttyUSB0@4800", "gs232a /dev/ttyUSB0@4800"},
        {"--tcp 127.0.0.1 serve --rot2prog COM7@115200 --easycomm COM5", "rot2prog COM7@115200, easycomm COM5@9600"},
        {"--tcp 127.0.0.1 serve --udp 12000", "udp 127.0.0.1:12000"},
        {"--tcp 127.0.0.1 serve --udp 127.0.0.2:0", "udp 127.0.0.2:0"},
        {"--tcp 127.0.0.1 serve --udp [::1]:12000", "udp [::1]:12000"},
        {"--udp 0.0.0.0:12000 --tcp 127.0.0.1 serve --gs232 /tmp/a --gs232a /tmp/b --easycomm /tmp/c "
         "--rot2prog /tmp/d",
         "udp 0.0.0.0:12000, gs232b /tmp/a@9600, gs232a /tmp/b@9600, easycomm /tmp/c@9600, rot2prog /tmp/d@9600"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const ParseResult r = parse_command_line(words(c.line));
        ASSERT_EQ(r.exit_status, 0) << r.error;
        std::string got;
        for (const FrontEndOption &f : r.inv.front_ends) got += (got.empty() ? "" : ", ") + described(f);
        EXPECT_EQ(got, c.front_ends);
    }
}

TEST(FrontEndOptions, BadOnesAreRefusedWithTheirOwnStatus) {
    const struct {
        const char *line;
        int status;
        const char *message_part;
    } cases[] = {
        {"--tcp 127.0.0.1 serve --gs232 /tmp/a --gs232 /tmp/b", kExitUsage, "--gs232 given twice"},
        {"--tcp 127.0.0.1 serve --udp 12000 --udp=12001", kExitUsage, "--udp given twice"},
        {"--tcp 127.0.0.1 serve --rot2prog /tmp/a --rot2prog /tmp/a", kExitUsage, "--rot2prog given twice"},
        {"--tcp 127.0.0.1 serve --easycomm", kExitUsage, "--easycomm needs LINK[@BAUD]"},
        {"--tcp 127.0.0.1 serve --udp", kExitUsage, "--udp needs [HOST:]PORT"},
        {"--tcp 127.0.0.1 get-angles --gs232a /tmp/a", kExitUsage, "--gs232a belongs to serve"},
        {"--tcp 127.0.0.1 get-angles --udp 12000", kExitUsage, "--udp belongs to serve"},
        {"--tcp 127.0.0.1 serve --gs232 /tmp/a --easycomm /tmp/a", kExitUsage,
         "--easycomm: /tmp/a is the port of --gs232 already"},
        {"--tcp 127.0.0.1 serve --gs232 /tmp/a@fast", kExitBadValue, "--gs232: not a line speed"},
        {"--tcp 127.0.0.1 serve --gs232 /tmp/a@12345", kExitBadValue, "--gs232: not a line speed"},
        {"--tcp 127.0.0.1 serve --gs232 /tmp/a@", kExitBadValue, "--gs232: not a line speed"},
        {"--tcp 127.0.0.1 serve --rot2prog @9600", kExitBadValue, "--rot2prog: no port"},
        {"--tcp 127.0.0.1 serve --udp 127.0.0.1", kExitBadValue, "--udp: not [HOST:]PORT"},
        {"--tcp 127.0.0.1 serve --udp ::1:12000", kExitBadValue, "brackets"},
        {"--tcp 127.0.0.1 serve --udp 70000", kExitBadValue, "--udp"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const ParseResult r = parse_command_line(words(c.line));
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_NE(r.error.find(c.message_part), std::string::npos) << r.error;
    }
}

TEST(FrontEndOptions, HelpNamesEveryOne) {
    const std::string help = help_text();
    for (const FrontEndFlag &f : kFrontEndFlags) EXPECT_NE(help.find(std::string("  ") + f.option + " "), std::string::npos) << f.option;
}

}  // namespace
