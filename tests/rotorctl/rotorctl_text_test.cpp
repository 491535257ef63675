// rotorctl's parsing and formatting: the command line, configuration fields
// by name and item text, the rotctld protocol, the azimuth mapping and the
// result code table.
#include "app_id.h"
#include "cli.h"
#include "commands.h"
#include "fields.h"
#include "numbers.h"
#include "results.h"
#include "rotctld_protocol.h"
#include "tracking.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>

using namespace rotorctl;

namespace {

std::vector<std::string> words(const std::string &line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

}  // namespace

// ---- command line -------------------------------------------------------

struct BadLine {
    const char *line;
    int status;
    const char *message_part;
};

TEST(CommandLine, RefusesBadLinesWithTheirOwnStatus) {
    const BadLine cases[] = {
        {"", kExitUsage, "no command"},
        {"frobnicate", kExitUsage, "unknown command"},
        {"--tcp h get-angles --frob", kExitUsage, "unknown option"},
        {"get-angles", kExitUsage, "needs a link"},
        {"--tcp h --serial /dev/x get-angles", kExitUsage, "either"},
        {"--tcp h logon", kExitUsage, "needs --app-id"},
        {"--tcp h get-angle", kExitUsage, "usage: rotorctl get-angle R"},
        {"--tcp h get-angle 0 1", kExitUsage, "usage"},
        {"--tcp h --app-id 1,2 set-config", kExitUsage, "usage"},
        {"--tcp h get-angles --wait", kExitUsage, "--wait belongs"},
        {"--tcp h get-angles --listen 127.0.0.1:1", kExitUsage, "--listen belongs"},
        {"--tcp h get-angles --id-file /tmp/id", kExitUsage, "--id-file belongs"},
        {"--tcp h serve --id-file", kExitUsage, "--id-file needs"},
        {"--tcp h serve --id-file=", kExitBadValue, "--id-file"},
        {"--tcp", kExitUsage, "--tcp needs"},
        {"--tcp h:0 get-angles", kExitBadValue, "--tcp"},
        {"--tcp h:99999 get-angles", kExitBadValue, "--tcp"},
        {"--tcp h:x get-angles", kExitBadValue, "--tcp"},
        {"--serial /dev/x@fast get-angles", kExitBadValue, "baud"},
        {"--tcp h --app-id 123456789,1 logon", kExitBadValue, "--app-id"},
        {"--tcp h --app-id 12 logon", kExitBadValue, "--app-id"},
        {"--tcp h --app-id G,1 logon", kExitBadValue, "--app-id"},
        {"--tcp h get-angle x", kExitBadValue, "rotor"},
        {"--tcp h get-angle -1", kExitBadValue, "rotor"},
        {"--tcp h get-angle 65536", kExitBadValue, "rotor"},
        {"--tcp h --app-id 1,2 stop 256", kExitBadValue, "rotor"},
        {"--tcp h --app-id 1,2 set-angle 0 nan", kExitBadValue, "angle"},
        {"--tcp h --app-id 1,2 set-angle 0 inf", kExitBadValue, "angle"},
        {"--tcp h --app-id 1,2 set-angle 0 0x10", kExitBadValue, "angle"},
        {"--tcp h --app-id 1,2 set-angle 0 1e999", kExitBadValue, "angle"},
        // Finite as a double, infinite as the float that is sent.
        {"--tcp h --app-id 1,2 set-angle 0 1e39", kExitBadValue, "angle"},
        {"--tcp h --app-id 1,2 set-angles -1e300 0", kExitBadValue, "angle"},
        {"--tcp h --app-id 1,2 set-angles 1 2 --wait -1", kExitBadValue, "tolerance"},
        {"--tcp h --app-id 1,2 set-angles 1 2 --wait=x", kExitBadValue, "tolerance"},
        {"--tcp h --app-id 1,2 set-config colour=red", kExitBadValue, "unknown field"},
        {"--tcp h --app-id 1,2 set-config template", kExitBadValue, "NAME=VALUE"},
        {"--tcp h --app-id 1,2 set-config use_short_way=MAYBE", kExitBadValue, "\"ON\""},
        {"--tcp h --app-id 1,2 set-config use_short_way=256", kExitBadValue, "use_short_way"},
        {"--tcp h --app-id 1,2 set-rotor-config 0 reserved=1", kExitBadValue, "reserved"},
        {"--tcp h --app-id 1,2 set-rotor-config 0 gear=fast", kExitBadValue, "gear"},
        {"--tcp h --app-id 1,2 set-rotor-config 0", kExitUsage, "usage"},
        {"--tcp h get-el-map 5 4", kExitBadValue, "FIRST <= LAST"},
        {"--tcp h serve --listen :4533", kExitBadValue, "--listen"},
        // An unbracketed IPv6 address is ambiguous with a port after it.
        {"--tcp ::1 get-angles", kExitBadValue, "brackets"},
        {"--tcp h serve --listen ::1:4600", kExitBadValue, "brackets"},
        {"--tcp h serve --listen [::1", kExitBadValue, "--listen"},
        {"--tcp h serve --park 10", kExitBadValue, "--park"},
        {"--tcp h serve --park 1e308,0", kExitBadValue, "--park"},
        {"--tcp h serve --park 0,-91", kExitBadValue, "--park"},
        // 0,0 is the identifier that means none.
        {"--tcp h --app-id 0,0 logon", kExitBadValue, "--app-id"},
        {"--tcp h --app-id 00000000,000 logon", kExitBadValue, "--app-id"},
        // Given twice: a usage error, never the last one silently.
        {"--tcp h --tcp 127.0.0.2 get-angles", kExitUsage, "--tcp given twice"},
        {"--tcp=h get-angles --tcp=h", kExitUsage, "--tcp given twice"},
        {"--serial /dev/x --serial /dev/y get-angles", kExitUsage, "--serial given twice"},
        {"--tcp h --app-id 1,2 --app-id 3,4 logon", kExitUsage, "--app-id given twice"},
        {"--tcp h --json --json get-angles", kExitUsage, "--json given twice"},
        {"--tcp h --app-id 1,2 set-angle 0 1 --wait 1 --wait 2", kExitUsage, "--wait given twice"},
        {"--tcp h --json=yes get-angles", kExitUsage, "--json takes no value"},
        {"--tcp h serve --listen 4600 --listen 4601", kExitUsage, "--listen given twice"},
        {"--tcp h serve --id-file /tmp/a --id-file /tmp/b", kExitUsage, "--id-file given twice"},
        {"--tcp h serve --park 1,1 --park 2,2", kExitUsage, "--park given twice"},
        // A reply holds 515 map bytes at most: 0..514.
        {"--tcp h get-el-map 0 600", kExitBadValue, "514"},
        {"--tcp h get-el-map 515 515", kExitBadValue, "514"},
        // Zero or subnormal as the 32-bit float that is sent.
        {"--tcp h --app-id 1,2 set-rotor-config 0 gear=1e-50", kExitBadValue, "gear"},
        {"--tcp h --app-id 1,2 set-rotor-config 0 gear=1e-40", kExitBadValue, "gear"},
        {"--tcp h --app-id 1,2 set-rotor-config 0 min_angle=-1e-39", kExitBadValue, "min_angle"},
        {"--tcp h --app-id 1,2 set-angle 0 1e-50", kExitBadValue, "angle"},
        {"--tcp h --app-id 1,2 set-angles 10 -1e-45", kExitBadValue, "angle"},
        {"--tcp h serve --park 1e-50,0", kExitBadValue, "--park"},
        // The pointing's options: serve's own, each once, degrees in range.
        {"--tcp h get-angles --az-offset 1", kExitUsage, "--az-offset belongs"},
        {"--tcp h get-angles --flip", kExitUsage, "--flip belongs"},
        {"--tcp h get-angles --deadband 1", kExitUsage, "--deadband belongs"},
        {"--tcp h serve --az-offset", kExitUsage, "--az-offset needs DEG"},
        {"--tcp h serve --az-offset 1 --az-offset 2", kExitUsage, "--az-offset given twice"},
        {"--tcp h serve --el-offset=1 --el-offset=1", kExitUsage, "--el-offset given twice"},
        {"--tcp h serve --deadband 1 --deadband 1", kExitUsage, "--deadband given twice"},
        {"--tcp h serve --flip --flip", kExitUsage, "--flip given twice"},
        {"--tcp h serve --flip=yes", kExitUsage, "--flip takes no value"},
        {"--tcp h serve --az-offset 361", kExitBadValue, "--az-offset"},
        {"--tcp h serve --az-offset east", kExitBadValue, "--az-offset"},
        {"--tcp h serve --el-offset -90.5", kExitBadValue, "--el-offset"},
        {"--tcp h serve --el-offset 1,5", kExitBadValue, "--el-offset"},
        {"--tcp h serve --deadband -0.1", kExitBadValue, "--deadband"},
        {"--tcp h serve --deadband 1e999", kExitBadValue, "--deadband"},
        // The web console's options and the log.
        {"--tcp h get-angles --http 8080", kExitUsage, "--http belongs to serve"},
        {"--tcp h get-angles --log /tmp/log", kExitUsage, "--log belongs to serve"},
        {"--tcp h get-angles --preset A=1,2", kExitUsage, "--preset belongs to serve"},
        {"--tcp h serve --http-token-file /tmp/t", kExitUsage, "belongs to --http"},
        {"--tcp h serve --preset A=1,2", kExitUsage, "--preset belongs to --http"},
        {"--tcp h serve --tls-cert c --tls-key k", kExitUsage, "belongs to --http"},
        {"--tcp h serve --http 8080 --tls-cert /tmp/c", kExitUsage, "together"},
        {"--tcp h serve --http 8080 --tls-key /tmp/k", kExitUsage, "together"},
        {"--tcp h serve --http 8080 --http 8081", kExitUsage, "--http given twice"},
        {"--tcp h serve --http 1 --http-token-file a --http-token-file b", kExitUsage, "given twice"},
        {"--tcp h serve --http 1 --tls-cert a --tls-cert b --tls-key k", kExitUsage, "given twice"},
        {"--tcp h serve --http 1 --tls-key a --tls-key b --tls-cert c", kExitUsage, "given twice"},
        {"--tcp h serve --log a --log b", kExitUsage, "--log given twice"},
        {"--tcp h serve --http", kExitUsage, "--http needs"},
        {"--tcp h serve --http 1 --preset", kExitUsage, "--preset needs"},
        {"--tcp h serve --http 127.0.0.1", kExitBadValue, "--http"},
        {"--tcp h serve --http 127.0.0.1:65536", kExitBadValue, "--http"},
        {"--tcp h serve --http ::1:8080", kExitBadValue, "brackets"},
        {"--tcp h serve --http= ", kExitBadValue, "--http"},
        {"--tcp h serve --log=", kExitBadValue, "--log"},
        {"--tcp h serve --log-max-size 10", kExitUsage, "--log-max-size belongs to --log"},
        {"--tcp h serve --log a --log-max-size", kExitUsage, "--log-max-size needs BYTES"},
        {"--tcp h serve --log a --log-max-size 1 --log-max-size 2", kExitUsage, "given twice"},
        {"--tcp h serve --log a --log-max-size -1", kExitBadValue, "--log-max-size"},
        {"--tcp h serve --log a --log-max-size 1e6", kExitBadValue, "--log-max-size"},
        {"--tcp h serve --log a --log-max-size=", kExitBadValue, "--log-max-size"},
        {"--tcp h serve --log a --log-max-size 99999999999999999999", kExitBadValue, "--log-max-size"},
        {"--tcp h serve --http 1 --http-token-file=", kExitBadValue, "--http-token-file"},
        {"--tcp h serve --http 1 --preset North", kExitBadValue, "--preset"},
        {"--tcp h serve --http 1 --preset =1,2", kExitBadValue, "--preset"},
        {"--tcp h serve --http 1 --preset A=1", kExitBadValue, "--preset"},
        {"--tcp h serve --http 1 --preset A=nan,0", kExitBadValue, "--preset"},
        {"--tcp h serve --http 1 --preset A=0,181", kExitBadValue, "--preset"},
        {"--tcp h serve --http 1 --preset A<b>=0,0", kExitBadValue, "--preset"},
        {"--tcp h serve --http 1 --preset A=1,2 --preset A=3,4", kExitBadValue, "A given twice"},
        // The station's place and the map's beam.
        {"--tcp h get-angles --qth 48,11", kExitUsage, "--qth belongs to serve"},
        {"--tcp h get-angles --locator JN58", kExitUsage, "--locator belongs to serve"},
        {"--tcp h serve --beamwidth 20", kExitUsage, "--beamwidth belongs to --http"},
        {"--tcp h serve --qth 48,11 --locator JN58", kExitUsage, "either --qth or --locator"},
        {"--tcp h serve --qth 48,11 --qth 48,12", kExitUsage, "--qth given twice"},
        {"--tcp h serve --qth", kExitUsage, "--qth needs LAT,LON"},
        {"--tcp h serve --qth 48", kExitUsage, "--qth: not LAT,LON"},
        {"--tcp h serve --qth 48,11,5,6", kExitUsage, "--qth: not LAT,LON"},
        {"--tcp h serve --qth 90.5,11", kExitUsage, "latitude"},
        {"--tcp h serve --qth -91,11", kExitUsage, "latitude"},
        {"--tcp h serve --qth 48,180.1", kExitUsage, "longitude"},
        {"--tcp h serve --qth 48,-181", kExitUsage, "longitude"},
        {"--tcp h serve --qth 48,11,10001", kExitUsage, "height"},
        {"--tcp h serve --qth 48,11,-501", kExitUsage, "height"},
        {"--tcp h serve --qth 48N,11E", kExitUsage, "not a number"},
        {"--tcp h serve --qth nan,11", kExitUsage, "not a number"},
        {"--tcp h serve --locator JN5", kExitUsage, "4, 6 or 8"},
        {"--tcp h serve --locator JN58t", kExitUsage, "4, 6 or 8"},
        {"--tcp h serve --locator SN58", kExitUsage, "not a Maidenhead"},
        {"--tcp h serve --locator JNA8", kExitUsage, "not a Maidenhead"},
        {"--tcp h serve --locator JN58ty", kExitUsage, "not a Maidenhead"},
        {"--tcp h serve --locator JN58tdx5", kExitUsage, "not a Maidenhead"},
        {"--tcp h serve --http 1 --beamwidth 0", kExitBadValue, "--beamwidth"},
        {"--tcp h serve --http 1 --beamwidth 361", kExitBadValue, "--beamwidth"},
        {"--tcp h serve --http 1 --beamwidth wide", kExitBadValue, "--beamwidth"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const ParseResult r = parse_command_line(words(c.line));
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_NE(r.error.find(c.message_part), std::string::npos) << r.error;
    }
}

TEST(CommandLine, ReadsLinkOptionsWithTheirDefaults) {
    const struct {
        const char *line;
        LinkSpec::Kind kind;
        const char *target;
        int number;
    } cases[] = {
        {"--tcp 192.0.2.7 get-angles", LinkSpec::Tcp, "192.0.2.7", 23},
        {"--tcp=ctl.local:2323 get-angles", LinkSpec::Tcp, "ctl.local", 2323},
        {"--tcp [::1]:4000 get-angles", LinkSpec::Tcp, "::1", 4000},
        {"--tcp [::1] get-angles", LinkSpec::Tcp, "::1", 23},
        {"--serial COM1 get-angles", LinkSpec::Serial, "COM1", 115200},
        {"get-angles --serial /dev/ttyUSB0@9600", LinkSpec::Serial, "/dev/ttyUSB0", 9600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const ParseResult r = parse_command_line(words(c.line));
        ASSERT_EQ(r.exit_status, 0) << r.error;
        EXPECT_EQ(r.inv.link.kind, c.kind);
        EXPECT_EQ(r.inv.link.target, c.target);
        EXPECT_EQ(r.inv.link.number, c.number);
    }
}

TEST(CommandLine, ReadsListenEndpoints) {
    const struct {
        const char *line;
        const char *host;
        int port;
    } cases[] = {
        {"--tcp h serve", "127.0.0.1", 4533},
        {"--tcp h serve --listen 4600", "127.0.0.1", 4600},
        {"--tcp h serve --listen 0.0.0.0:4600", "0.0.0.0", 4600},
        {"--tcp h serve --listen [::1]:4600", "::1", 4600},
        {"--tcp h serve --listen=[::]:0", "::", 0},
        {"--tcp h serve --listen localhost", "localhost", 4533},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const ParseResult r = parse_command_line(words(c.line));
        ASSERT_EQ(r.exit_status, 0) << r.error;
        EXPECT_EQ(r.inv.listen.host, c.host);
        EXPECT_EQ(r.inv.listen.port, c.port);
    }
    ParseResult r = parse_command_line(words("--tcp h serve --id-file /var/lib/x/id"));
    ASSERT_EQ(r.exit_status, 0) << r.error;
    EXPECT_EQ(r.inv.id_file, "/var/lib/x/id");
    EXPECT_EQ(parse_command_line(words("--tcp h serve")).inv.id_file, "");  // the default place
}

TEST(CommandLine, ReadsServesWebConsoleAndLog) {
    ParseResult r = parse_command_line(words("--tcp 127.0.0.2 serve"));
    ASSERT_EQ(r.exit_status, 0) << r.error;
    EXPECT_FALSE(r.inv.http) << "no console unless asked for";
    EXPECT_EQ(r.inv.log, "");

    const struct {
        const char *http;
        const char *host;
        int port;
    } at[] = {
        {"8080", "127.0.0.1", 8080},  // loopback unless a host is given
        {"0", "127.0.0.1", 0},
        {"0.0.0.0:8080", "0.0.0.0", 8080},
        {"[::1]:0", "::1", 0},
        {"localhost:80", "localhost", 80},
    };
    for (const auto &c : at) {
        SCOPED_TRACE(c.http);
        r = parse_command_line({"--tcp", "127.0.0.2", "serve", "--http", c.http});
        ASSERT_EQ(r.exit_status, 0) << r.error;
        ASSERT_TRUE(r.inv.http);
        EXPECT_EQ(r.inv.http->host, c.host);
        EXPECT_EQ(r.inv.http->port, c.port);
    }

    r = parse_command_line({"serve", "--tcp", "127.0.0.2", "--http=127.0.0.3:8443",
                            "--http-token-file", "/etc/rotorctl/token", "--tls-cert=/etc/c.pem",
                            "--tls-key", "/etc/k.pem", "--preset", "Moon rise=95.5,10",
                            "--preset=North=0,0", "--log", "/var/log/p.jsonl", "--park", "1,2"});
    ASSERT_EQ(r.exit_status, 0) << r.error;
    EXPECT_EQ(r.inv.http->host, "127.0.0.3");
    EXPECT_EQ(r.inv.http_token_file, "/etc/rotorctl/token");
    EXPECT_EQ(r.inv.tls_cert, "/etc/c.pem");
    EXPECT_EQ(r.inv.tls_key, "/etc/k.pem");
    EXPECT_EQ(r.inv.presets, (std::vector<std::string>{"Moon rise=95.5,10", "North=0,0"}));
    EXPECT_EQ(r.inv.log, "/var/log/p.jsonl");
    // --log needs no console: it records every front end's targets.
    r = parse_command_line({"--tcp", "127.0.0.2", "serve", "--log", "p"});
    ASSERT_EQ(r.exit_status, 0) << r.error;
    EXPECT_EQ(r.inv.log, "p");
    EXPECT_EQ(r.inv.log_max_size, 100000000u);
    for (const auto &[given, size] : {std::pair<const char *, std::uint64_t>{"0", 0}, {"2500", 2500}}) {
        r = parse_command_line({"--tcp", "127.0.0.2", "serve", "--log", "p", "--log-max-size", given});
        ASSERT_EQ(r.exit_status, 0) << r.error;
        EXPECT_EQ(r.inv.log_max_size, size);
    }
}

// Where the map is centred: LAT,LON[,HEIGHT_M] as given, a locator at the
// middle of its square (worked by hand from its fields, squares and
// subsquares).
TEST(CommandLine, ReadsTheStationsPlace) {
    const struct {
        const char *option, *value;
        double lat, lon, height_m;
    } cases[] = {
        {"--qth", "48.1458,11.625", 48.1458, 11.625, 0},
        {"--qth", "-33.86,151.21,58", -33.86, 151.21, 58},
        {"--qth", "90,-180,-500", 90, -180, -500},
        {"--qth", "-90,180,10000", -90, 180, 10000},
        {"--locator", "JN58", 48.5, 11, 0},
        {"--locator", "jn58td", 48.125 + 1.25 / 60, 11 + 35.0 / 60 + 2.5 / 60, 0},
        {"--locator", "JN58TD25", 48.125 + 1.25 / 60 + 0.125 / 60, 11.6 + 0.25 / 60, 0},
        {"--locator", "AA00aa", -90 + 1.25 / 60, -180 + 2.5 / 60, 0},
        {"--locator", "RR99xx99", 90 - 0.125 / 60, 180 - 0.25 / 60, 0},
        {"--locator", "FF45", -34.5, -71, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        const ParseResult r = parse_command_line({"--tcp", "127.0.0.2", "serve", c.option, c.value});
        ASSERT_EQ(r.exit_status, 0) << r.error;
        ASSERT_TRUE(r.inv.qth);
        EXPECT_NEAR(r.inv.qth->lat, c.lat, 1e-9);
        EXPECT_NEAR(r.inv.qth->lon, c.lon, 1e-9);
        EXPECT_EQ(r.inv.qth->height_m, c.height_m);
    }
    ParseResult r = parse_command_line(words("--tcp 127.0.0.2 serve --http 0"));
    ASSERT_EQ(r.exit_status, 0) << r.error;
    EXPECT_FALSE(r.inv.qth) << "no place unless given";
    EXPECT_EQ(r.inv.beamwidth, 30);
    r = parse_command_line(words("--tcp 127.0.0.2 serve --http 0 --beamwidth 7.5"));
    ASSERT_EQ(r.exit_status, 0) << r.error;
    EXPECT_EQ(r.inv.beamwidth, 7.5);
}

TEST(CommandLine, ReadsCommandArguments) {
    ParseResult r = parse_command_line(
        words("--tcp h --app-id 69040095,8F6903 set-angles -10.5 45,25 --calibration --wait 2"));
    ASSERT_EQ(r.exit_status, 0) << r.error;
    EXPECT_STREQ(r.inv.command->name, "set-angles");
    EXPECT_EQ(r.inv.app_id->word1, 0x69040095u);
    EXPECT_EQ(r.inv.app_id->word2, 0x008F6903u);
    EXPECT_DOUBLE_EQ(r.inv.degrees[0], -10.5);
    EXPECT_DOUBLE_EQ(r.inv.degrees[1], 45.25);
    EXPECT_TRUE(r.inv.calibration);
    EXPECT_TRUE(r.inv.wait);
    EXPECT_DOUBLE_EQ(r.inv.tolerance, 2.0);

    // --wait before the arguments takes no tolerance: the numbers stay the
    // command's, and the default tolerance holds.
    r = parse_command_line(words("--tcp h --app-id 1,2 --wait set-angle 1 -20"));
    ASSERT_EQ(r.exit_status, 0) << r.error;
    EXPECT_EQ(r.inv.rotor, 1u);
    EXPECT_DOUBLE_EQ(r.inv.degrees[0], -20);
    EXPECT_DOUBLE_EQ(r.inv.tolerance, 1.0);
    r = parse_command_line(words("--tcp h --app-id 1,2 set-angle 1 --wait 20"));
    ASSERT_EQ(r.exit_status, 0) << r.error;
    EXPECT_DOUBLE_EQ(r.inv.degrees[0], 20);
    EXPECT_DOUBLE_EQ(r.inv.tolerance, 1.0);

    r = parse_command_line(words("--serial /dev/x serve --listen 127.0.0.1:0 --park 180,-5.5"));
    ASSERT_EQ(r.exit_status, 0) << r.error;
    EXPECT_EQ(r.inv.listen.port, 0);
    EXPECT_DOUBLE_EQ(r.inv.park[0], 180);
    EXPECT_DOUBLE_EQ(r.inv.park[1], -5.5);

    r = parse_command_line(words("--tcp h serve --az-offset -12.5 --el-offset=2 --deadband 0.5 --flip"));
    ASSERT_EQ(r.exit_status, 0) << r.error;
    EXPECT_DOUBLE_EQ(r.inv.az_offset, -12.5);
    EXPECT_DOUBLE_EQ(r.inv.el_offset, 2);
    EXPECT_DOUBLE_EQ(r.inv.deadband, 0.5);
    EXPECT_TRUE(r.inv.flip);
    r = parse_command_line(words("--tcp h serve"));
    EXPECT_EQ(r.inv.az_offset, 0);
    EXPECT_EQ(r.inv.el_offset, 0);
    EXPECT_EQ(r.inv.deadband, 0);
    EXPECT_FALSE(r.inv.flip);
    for (const char *line : {"--tcp h serve --az-offset 360 --el-offset -90 --deadband 90",
                             "--tcp h serve --az-offset -360 --el-offset 90 --deadband 0"}) {
        r = parse_command_line(words(line));
        EXPECT_EQ(r.exit_status, 0) << line << ": " << r.error;
    }

    r = parse_command_line({"--tcp", "h", "--app-id", "1,2", "set-config", "template=1:AZ, 2:AZ",
                            "use_short_way=on"});
    ASSERT_EQ(r.exit_status, 0) << r.error;
    EXPECT_EQ(r.inv.assignments.size(), 2u);

    // The edges of what the refusals above leave: the last map byte, zero
    // itself, and the smallest normal float.
    for (const char *line : {"--tcp h get-el-map 0 514", "--tcp h --app-id 0,1 set-angle 0 0",
                             "--tcp h --app-id 1,0 set-angles -0 1.2e-38",
                             "--tcp h --app-id 1,2 set-rotor-config 0 gear=0 stop_at=1.2e-38",
                             "--tcp h serve --park 0,0"}) {
        r = parse_command_line(words(line));
        EXPECT_EQ(r.exit_status, 0) << line << ": " << r.error;
    }

    r = parse_command_line(words("new-app-id"));
    EXPECT_EQ(r.exit_status, 0) << r.error;
    r = parse_command_line(words("get-angles --help"));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_STREQ(r.inv.command->name, "help");
    // --version, like --help, stands for its command whatever else is given;
    // --help wins when both are.
    r = parse_command_line(words("--tcp h get-angle --version"));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_STREQ(r.inv.command->name, "version");
    r = parse_command_line(words("--version --help"));
    EXPECT_STREQ(r.inv.command->name, "help");
}

// ---- fields ---------------------------------------------------------------

TEST(Fields, EveryItemTextSetsItsIndexAndReadsBack) {
    for (const auto *table : {&config_fields(), &rotor_config_fields()}) {
        for (const auto &f : *table) {
            for (std::size_t i = 0; i < f.items.size(); ++i) {
                SCOPED_TRACE(std::string(f.name) + "=" + f.items[i]);
                std::uint8_t block[36] = {};
                std::memset(block, 0xEE, sizeof block);
                ASSERT_EQ(set_field(f, f.items[i], block), "");
                EXPECT_EQ(block[f.offset], i);
                EXPECT_EQ(field_text(f, block), f.items[i]);
                // Only the field's own byte changed.
                for (std::size_t k = 0; k < sizeof block; ++k)
                    if (k != f.offset) {
                        EXPECT_EQ(block[k], 0xEE) << k;
                    }
            }
        }
    }
}

TEST(Fields, ConfigFieldsCoverTheBlockInWireOrder) {
    ASSERT_EQ(config_fields().size(), sizeof(azel_config));
    for (std::size_t i = 0; i < config_fields().size(); ++i)
        EXPECT_EQ(config_fields()[i].offset, i);
    EXPECT_STREQ(config_fields()[0].name, "template");
    EXPECT_STREQ(config_fields()[0].items[3], "1:AZ, 2:EL");
    EXPECT_STREQ(config_fields()[9].items[3], "VORNA TRION");
    const Field *p = find_field(rotor_config_fields(), "pulses_timeout");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->offset, 33u);
}

TEST(Fields, ValuesAreReadLooselyAndRefusedWhenWrong) {
    const Field &tmpl = config_fields()[0];
    const Field &min_angle = *find_field(rotor_config_fields(), "min_angle");
    const struct {
        const Field *field;
        const char *value;
        bool ok;
        const char *text_after;
    } cases[] = {
        {&tmpl, "1:az,2:el", true, "1:AZ, 2:EL"},
        {&tmpl, " 1:AZ, 2:AZ ", true, "1:AZ, 2:AZ"},
        {&tmpl, "2", true, "1:NC, 2:EL"},
        {&tmpl, "9", true, "9"},  // no item: sent as the number, shown as it
        {&tmpl, "256", false, "1:NC, 2:NC"},
        {&tmpl, "-1", false, "1:NC, 2:NC"},
        {&tmpl, "1:AZ", false, "1:NC, 2:NC"},
        {&min_angle, "-180", true, "-180"},
        {&min_angle, "12,5", true, "12.5"},
        {&min_angle, "1e3", true, "1000"},
        {&min_angle, "", false, "0"},
        {&min_angle, "1e39", false, "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.field->name) + "=" + c.value);
        std::uint8_t block[36] = {};
        EXPECT_EQ(set_field(*c.field, c.value, block).empty(), c.ok);
        EXPECT_EQ(field_text(*c.field, block), c.text_after);
    }
}

TEST(Fields, FloatsPrintShortAndReadBackExactly) {
    for (float v : {0.09375f, -180.0f, 540.0f, 0.000001f, 0.1f, 1e-12f, 3.0e38f, -0.0f, 12.25f}) {
        const std::string t = format_float(v);
        SCOPED_TRACE(t);
        EXPECT_EQ(std::strtof(t.c_str(), nullptr), v);
        EXPECT_LE(t.size(), 16u);
    }
    EXPECT_EQ(format_float(-180.0f), "-180");
    EXPECT_EQ(format_float(0.09375f), "0.09375");
}

TEST(Fields, ApplyAssignmentsChangesOnlyTheNamedFields) {
    azel_rotor_config c;
    std::memset(&c, 0x5A, sizeof c);
    azel_rotor_config before = c;
    auto *b = reinterpret_cast<std::uint8_t *>(&c);
    ASSERT_EQ(apply_assignments(rotor_config_fields(), {"max_angle=180", "input=MECHANIC"}, b), "");
    EXPECT_EQ(c.max_angle, 180.0f);
    EXPECT_EQ(c.input, 0);
    c.max_angle = before.max_angle;
    c.input = before.input;
    EXPECT_EQ(std::memcmp(&c, &before, sizeof c), 0);
}

TEST(Fields, AppIdTextRoundTrips) {
    const azel_app_id id{0x69040095u, 0x008F6903u};
    EXPECT_EQ(app_id_text(id), "69040095,008F6903");
    EXPECT_EQ(app_id_text(azel_app_id{255, 4096}), "000000FF,00001000");
    azel_app_id back{};
    ASSERT_TRUE(parse_app_id("69040095,008f6903", back));
    EXPECT_EQ(back.word1, id.word1);
    EXPECT_EQ(back.word2, id.word2);
    for (const char *bad : {"", ",", "1,", ",1", "1 ,2", "1,2,3", "0x1,2", "123456789,0"})
        EXPECT_FALSE(parse_app_id(bad, back)) << bad;
}

// ---- rotctld protocol -------------------------------------------------------

TEST(Protocol, ParsesShortAndLongCommands) {
    const char *const kBlank = "(blank)";
    const char *const kUnknown = "(unknown)";
    auto kind_of = [&](const Request &r) -> std::string {
        if (r.blank) return kBlank;
        return r.command ? r.command->long_name : kUnknown;
    };
    const struct {
        const char *line;
        const char *kind;  // the command's long name, or kBlank, kUnknown
        char separator;
        std::size_t args;
    } cases[] = {
        {"p", "get_pos", 0, 0},
        {"\\get_pos", "get_pos", 0, 0},
        {"+p\r", "get_pos", '\n', 0},
        {";\\get_pos", "get_pos", ';', 0},
        {"P 90 45", "set_pos", 0, 2},
        {"\\set_pos 90.000000 45.000000", "set_pos", 0, 2},
        {"S", "stop", 0, 0},
        {"\\stop", "stop", 0, 0},
        {"K", "park", 0, 0},
        {"\\park", "park", 0, 0},
        {"_", "get_info", 0, 0},
        {"\\get_info", "get_info", 0, 0},
        {"\\dump_state", "dump_state", 0, 0},
        {"+\\dump_state", "dump_state", '\n', 0},
        {"q", "quit", 0, 0},
        {"Q", "quit", 0, 0},
        {"", kBlank, 0, 0},
        {"\r", kBlank, 0, 0},
        {"   ", kBlank, 0, 0},
        {"M 2 5", "move", 0, 2},
        {"+\\move 24 0", "move", '\n', 2},
        {"\\dump_caps", "dump_caps", 0, 0},
        {"1", "dump_caps", 0, 0},
        {"s", "get_status", 0, 0},
        {";\\get_status", "get_status", ';', 0},
        {"v SPEED", "get_level", 0, 1},
        {"\\set_level SPEED 3", "set_level", 0, 2},
        {"u MGEF", "get_func", 0, 1},
        {"+U MGEF 1", "set_func", '\n', 2},
        {"R 0", kUnknown, 0, 1},
        {"\\set_parm X 1", kUnknown, 0, 2},
        {"\\", kUnknown, 0, 0},
        {"+", kUnknown, '\n', 0},
        {"x", kUnknown, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const Request r = parse_request(c.line);
        EXPECT_EQ(kind_of(r), c.kind);
        EXPECT_EQ(r.separator, c.separator);
        EXPECT_EQ(r.args.size(), c.args);
    }
}

TEST(Protocol, SetPosNumbersAcceptADecimalComma) {
    const struct {
        const char *line;
        bool ok;
        double az, el;
    } cases[] = {
        {"P 90 45", true, 90, 45},
        {"P 180,50 30,25", true, 180.5, 30.25},
        {"P -90.5 0", true, -90.5, 0},
        {"P 90", false, 0, 0},
        {"P 90,45", false, 0, 0},
        {"P abc 10", false, 0, 0},
        {"P 1,000.5 10", false, 0, 0},
        {"P nan 10", false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        double az = 0, el = 0;
        EXPECT_EQ(parse_position(parse_request(c.line), az, el), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(az, c.az);
            EXPECT_DOUBLE_EQ(el, c.el);
        }
    }
}

TEST(Protocol, RepliesInBasicAndExtendedForm) {
    RotatorLimits limits{-180, 540, -15, 195, "AzEl"};
    const struct {
        const char *line;
        std::string reply;
    } cases[] = {
        {"p", reply_get_pos(parse_request("p"), 0, 180, 45)},
        {"+p", reply_get_pos(parse_request("+p"), 0, 90, 45)},
        {";p", reply_get_pos(parse_request(";p"), 0, 90, 45)},
        {"p err", reply_get_pos(parse_request("p"), -5, 0, 0)},
        {"+p err", reply_get_pos(parse_request("+p"), -6, 0, 0)},
        {"P", reply_status(parse_request("P 10 20"), 0)},
        {"+P", reply_status(parse_request("+P 10 20"), -21)},
        {"+S", reply_status(parse_request("+S"), 0)},
        {"|K", reply_status(parse_request("|K"), 0)},
        {"_", reply_get_info(parse_request("_"), "bridge")},
        {"+_", reply_get_info(parse_request("+_"), "bridge")},
        {"x", reply_not_implemented(parse_request("x"))},
    };
    const char *expected[] = {
        "180.00\n45.00\n",
        "get_pos:\nAzimuth: 90.00\nElevation: 45.00\nRPRT 0\n",
        "get_pos:;Azimuth: 90.00;Elevation: 45.00;RPRT 0\n",
        "RPRT -5\n",
        "get_pos:\nRPRT -6\n",
        "RPRT 0\n",
        "set_pos: 10 20\nRPRT -21\n",
        "stop:\nRPRT 0\n",
        "park:|RPRT 0\n",
        "bridge\n",
        "get_info:\nInfo: bridge\nRPRT 0\n",
        "RPRT -4\n",
    };
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(cases[i].reply, expected[i]) << cases[i].line;

    EXPECT_EQ(reply_dump_state(parse_request("\\dump_state"), limits),
              "1\n1\nmin_az=-180.000000\nmax_az=540.000000\nmin_el=-15.000000\n"
              "max_el=195.000000\nsouth_zero=0\nrot_type=AzEl\ndone\n");
    EXPECT_EQ(reply_dump_state(parse_request("+\\dump_state"), limits),
              "dump_state:\nrotctld Protocol Ver: 1\nRotor Model: 1\n"
              "Minimum Azimuth: -180.000000\nMaximum Azimuth: 540.000000\n"
              "Minimum Elevation: -15.000000\nMaximum Elevation: 195.000000\n"
              "South Zero: 0\nrot_type=AzEl\ndone\nRPRT 0\n");
}

// ---- azimuth mapping and moves -------------------------------------------

TEST(Tracking, AzimuthIsUsedAsGivenOrTurnedIntoTheRange) {
    const struct {
        double az, min, max;
        bool ok;
        double out;
    } cases[] = {
        {-90, -180, 540, true, -90},   // the range allows it
        {-90, 0, 360, true, 270},      // taken modulo 360
        {-180, 0, 360, true, 180},
        {-0.5, 0, 450, true, 359.5},
        {400, 0, 450, true, 400},
        {400, 0, 360, true, 40},
        {600, -180, 540, true, 240},
        {360, 0, 360, true, 360},
        {0, 0, 360, true, 0},
        {-90, 0, 180, false, 0},       // 270 is outside too
        {100, 200, 300, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.az) + " in " + std::to_string(c.min) + ".." +
                     std::to_string(c.max));
        double out = 12345;
        EXPECT_EQ(map_azimuth(c.az, DegreeRange{c.min, c.max}, out), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(out, c.out);
        }
    }
}

TEST(Tracking, MovesFollowTheTemplate) {
    const DegreeRange az{0, 360}, el{0, 90};
    const struct {
        std::uint8_t tmpl;
        double az, el;
        Move::Kind kind;
        std::uint16_t rotor;
        float a0, a1;
        Outcome refusal;
    } cases[] = {
        {kTemplateAzEl, 90, 45, Move::Both, 0, 90, 45, Outcome::Done},
        {kTemplateAzEl, -90, 45, Move::Both, 0, 270, 45, Outcome::Done},
        {kTemplateAzEl, 90, 91, Move::None, 0, 0, 0, Outcome::OutOfRange},
        {kTemplateAzEl, 90, -1, Move::None, 0, 0, 0, Outcome::OutOfRange},
        {kTemplateAz, 90, 145, Move::One, 0, 90, 0, Outcome::Done},   // elevation not used
        {kTemplateEl, 500, 30, Move::One, 1, 30, 0, Outcome::Done},   // azimuth not used
        {kTemplateEl, 0, 100, Move::None, 0, 0, 0, Outcome::OutOfRange},
        {kTemplateAzAz, -10, 99, Move::None, 0, 0, 0, Outcome::OutOfRange},  // rotor 1 cannot reach 350
        {kTemplateNone, 90, 45, Move::None, 0, 0, 0, Outcome::NoRotor},
        {9, 90, 45, Move::None, 0, 0, 0, Outcome::NoRotor},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.tmpl) + ": " + std::to_string(c.az) + "," +
                     std::to_string(c.el));
        const Move m = plan_move(Layout{c.tmpl, {az, el}}, c.az, c.el);
        EXPECT_EQ(m.refusal, c.refusal);
        EXPECT_EQ(m.kind, c.kind);
        if (m.kind == Move::None) continue;
        EXPECT_EQ(m.angle[0], c.a0);
        if (m.kind == Move::One) {
            EXPECT_EQ(m.rotor, c.rotor);
        }
        if (m.kind == Move::Both) {
            EXPECT_EQ(m.angle[1], c.a1);
        }
    }
    // "1:AZ, 2:AZ": each rotor gets the azimuth within its own range.
    const Move m = plan_move(Layout{kTemplateAzAz, {{-180, 180}, {0, 360}}}, 270, 0);
    EXPECT_EQ(m.kind, Move::Both);
    EXPECT_EQ(m.angle[0], -90.0f);
    EXPECT_EQ(m.angle[1], 270.0f);
}

TEST(Tracking, ChosenAnglesGoToTheRotorsTheTemplateUses) {
    // The pointing has taken the turn: the angles go as they are, or not at all.
    const DegreeRange az{-180, 540}, el{0, 180};
    const struct {
        std::uint8_t tmpl;
        double az, el;
        Move::Kind kind;
        std::uint16_t rotor;
        float a0, a1;
        Outcome refusal;
    } cases[] = {
        {kTemplateAzEl, 400, 150, Move::Both, 0, 400, 150, Outcome::Done},
        {kTemplateAzEl, -90, 30, Move::Both, 0, -90, 30, Outcome::Done},  // no turn taken
        {kTemplateAzEl, 541, 30, Move::None, 0, 0, 0, Outcome::OutOfRange},
        {kTemplateAzEl, 10, 181, Move::None, 0, 0, 0, Outcome::OutOfRange},
        {kTemplateAz, 500, 999, Move::One, 0, 500, 0, Outcome::Done},
        {kTemplateEl, 999, 170, Move::One, 1, 170, 0, Outcome::Done},
        {kTemplateAzAz, 100, 999, Move::Both, 0, 100, 100, Outcome::Done},  // rotor 1: 0..180
        {kTemplateAzAz, 200, 0, Move::None, 0, 0, 0, Outcome::OutOfRange},
        {kTemplateNone, 10, 10, Move::None, 0, 0, 0, Outcome::NoRotor},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.tmpl) + ": " + std::to_string(c.az) + "," + std::to_string(c.el));
        const Layout layout{c.tmpl, {az, c.tmpl == kTemplateAzAz ? DegreeRange{0, 180} : el}};
        const Move m = plan_angles(layout, c.az, c.el);
        EXPECT_EQ(m.refusal, c.refusal);
        EXPECT_EQ(m.kind, c.kind);
        if (m.kind == Move::None) continue;
        EXPECT_EQ(m.angle[0], c.a0);
        if (m.kind == Move::One) {
            EXPECT_EQ(m.rotor, c.rotor);
        }
        if (m.kind == Move::Both) {
            EXPECT_EQ(m.angle[1], c.a1);
        }
    }

    // The ranges the pointing chooses within.
    RotorRanges r = rotor_ranges(Layout{kTemplateAzEl, {{-180, 540}, {-15, 195}}});
    EXPECT_TRUE(r.has_az && r.has_el);
    EXPECT_EQ(r.az.min, -180);
    EXPECT_EQ(r.az.max, 540);
    EXPECT_EQ(r.el.min, -15);
    EXPECT_EQ(r.el.max, 195);
    r = rotor_ranges(Layout{kTemplateAzAz, {{-180, 180}, {0, 360}}});  // both reach it
    EXPECT_TRUE(r.has_az);
    EXPECT_FALSE(r.has_el);
    EXPECT_EQ(r.az.min, 0);
    EXPECT_EQ(r.az.max, 180);
    r = rotor_ranges(Layout{kTemplateEl, {{0, 0}, {0, 180}}});
    EXPECT_FALSE(r.has_az);
    EXPECT_TRUE(r.has_el);
    r = rotor_ranges(Layout{kTemplateNone, {{0, 360}, {0, 90}}});
    EXPECT_FALSE(r.has_az || r.has_el);
}

TEST(Tracking, LimitsAndPositionFollowTheTemplate) {
    const Layout azel{kTemplateAzEl, {{-180, 540}, {-15, 195}}};
    RotatorLimits l = limits_for(azel);
    EXPECT_EQ(l.az.min, -180);
    EXPECT_EQ(l.az.max, 540);
    EXPECT_EQ(l.el.min, -15);
    EXPECT_EQ(l.el.max, 195);
    EXPECT_STREQ(l.rot_type, "AzEl");
    l = limits_for(Layout{kTemplateAzAz, {{-180, 180}, {0, 360}}});
    EXPECT_EQ(l.az.min, 0);
    EXPECT_EQ(l.az.max, 180);
    EXPECT_STREQ(l.rot_type, "Az");
    EXPECT_STREQ(limits_for(Layout{kTemplateEl, {{0, 0}, {0, 180}}}).rot_type, "El");

    const float angles[2] = {123.5f, 20.25f};
    double az, el;
    position_from(azel, angles, az, el);
    EXPECT_EQ(az, 123.5);
    EXPECT_EQ(el, 20.25);
    position_from(Layout{kTemplateEl, {}}, angles, az, el);
    EXPECT_EQ(az, 0);
    EXPECT_EQ(el, 20.25);
    position_from(Layout{kTemplateAz, {}}, angles, az, el);
    EXPECT_EQ(az, 123.5);
    EXPECT_EQ(el, 0);
}

// ---- result codes ------------------------------------------------------------

TEST(Results, EveryCodeHasItsOwnMessageExitStatusAndHamlibCode) {
    std::size_t n = 0;
    const ResultInfo *table = result_table(n);
    ASSERT_EQ(n, 10u);  // AZEL_OK, 1..8, AZEL_ERROR
    std::set<int> statuses = {kExitInternal, kExitUsage,        kExitBadValue,
                              kExitNotReached, kExitListen, kExitIdFileBusy,
                              kExitUnknownResult, kExitInterrupted};
    std::set<std::string> messages;
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(table[i].name);
        if (table[i].code != AZEL_OK) {
            EXPECT_TRUE(statuses.insert(table[i].exit_status).second) << "status reused";
            EXPECT_LT(rprt_code(outcome_of(table[i].code)), 0);
        }
        EXPECT_TRUE(messages.insert(table[i].message).second);
        EXPECT_EQ(find_result(table[i].code), &table[i]);
        if (table[i].code != AZEL_OK) {
            EXPECT_NE(exit_status_table().find(table[i].name), std::string::npos);
        }
    }
    EXPECT_EQ(exit_status_for(AZEL_OK), 0);
    EXPECT_EQ(exit_status_for(42), kExitUnknownResult);
    EXPECT_EQ(result_message(42), "unknown result code 42");
    // The codes tracking programs get, as rotctld gives them.
    EXPECT_EQ(rprt_code(outcome_of(AZEL_RECV_FAILED)), -5);
    EXPECT_EQ(rprt_code(outcome_of(AZEL_SEND_FAILED)), -6);
    EXPECT_EQ(rprt_code(outcome_of(AZEL_BAD_REPLY)), -8);
    EXPECT_EQ(rprt_code(outcome_of(AZEL_DEVICE_IN_USE)), -9);
    EXPECT_EQ(rprt_code(outcome_of(AZEL_BAD_PARAM)), -1);
    EXPECT_EQ(rprt_code(outcome_of(42)), -6);
}
