// The front ends' protocols on their own: commands into the requests the
// station is asked, results into the replies each protocol and variant
// gives, and for each protocol a table of malformed input after which the
// session still serves.
#include "easycomm.h"
#include "gs232.h"
#include "headings.h"
#include "rot2prog.h"
#include "session_driver.h"

#include <gtest/gtest.h>

using namespace rotorctl;
using namespace fetest;

namespace {

// ---- GS-232A and GS-232B ----------------------------------------------------

constexpr auto A = Gs232Variant::A;
constexpr auto B = Gs232Variant::B;

struct Gs232Case {
    Gs232Variant variant;
    const char *in;
    const char *asked;
    const char *out;
};

// The station reads az 123.4, el 45.6; its range is -180..450 by 0..180.
const Gs232Case kGs232Cases[] = {
    {A, "W045 010\r", "target 45 10", "\r"},
    {B, "W045 010\r\r", "target 45 10", "\r"},  // Hamlib's GS-232B backend adds a CR
    {A, "w180 090\r", "target 180 90", "\r"},
    {B, "W45 5\r", "target 45 5", "\r"},
    {B, "W450 180\r", "target 450 180", "\r"},
    {A, "M270\r", "target 270 -", "\r"},
    {B, "M 090\r", "target 90 -", "\r"},
    {A, "C\r", "position", "+0123\r\n"},
    {A, "C2\r", "position", "+0123+0046\r\n"},
    {A, "B\r", "position", "+0046\r\n"},
    {B, "C\r", "position", "AZ=123\r\n"},
    {B, "C2\r", "position", "AZ=123  EL=046\r\n"},
    {B, "b\r", "position", "EL=046\r\n"},
    {A, "S\r", "stop", "\r"},
    {B, "A\r", "stop", "\r"},
    {B, "E\r", "stop", "\r"},
    {A, "R\r", "limits, target 450 -", "\r"},
    {B, "L\r", "limits, target -180 -", "\r"},
    {A, "U\r", "limits, target - 180", "\r"},
    {B, "D\r", "limits, target - 0", "\r"},
    {A, "X2\r", "", "\r"},
    {B, "X4\r", "", "\r"},
    {B, "C2\n", "position", "AZ=123  EL=046\r\n"},
    {A, "C2\r\n", "position", "+0123+0046\r\n"},
    {B, "  C2 \r", "position", "AZ=123  EL=046\r\n"},
    {A, "W010 020\rC2\r", "target 10 20, position", "\r+0123+0046\r\n"},
};

TEST(Gs232, CommandsAskTheStationAndAnswerAsEachVariantDoes) {
    for (const Gs232Case &c : kGs232Cases) {
        Gs232Session s(c.variant);
        const Exchange x = drive(s, c.in);
        const std::string what = std::string(c.variant == A ? "A " : "B ") + shown(c.in);
        EXPECT_EQ(join(x.asked), c.asked) << what;
        EXPECT_EQ(x.out, c.out) << what << " gave " << shown(x.out);
        EXPECT_EQ(x.left, "") << what;
        EXPECT_EQ(x.refused, 0) << what;
    }
}

TEST(Gs232, PositionsAreWholeNonNegativeDegreesInEachVariantsForm) {
    struct Case {
        Gs232Variant variant;
        double az, el;
        const char *out;
    } cases[] = {
        {A, 0, 0, "+0000+0000\r\n"},           {A, 359.6, 89.5, "+0360+0090\r\n"},
        {A, -5.4, -0.4, "+0355+0000\r\n"},     {A, 450, 180, "+0450+0180\r\n"},
        {A, -180, -3, "+0180+0000\r\n"},
        {B, 0, 0, "AZ=000  EL=000\r\n"},       {B, 9.5, 99.4, "AZ=010  EL=099\r\n"},
        {B, -5.4, -2, "AZ=355  EL=000\r\n"},    {B, 450, 180, "AZ=450  EL=180\r\n"},
    };
    for (const Case &c : cases) {
        Gs232Session s(c.variant);
        FixedStation station;
        station.az = c.az;
        station.el = c.el;
        EXPECT_EQ(drive(s, "C2\r", station).out, c.out) << c.az << " " << c.el;
    }
}

// Each is followed by C2 in the same input: the session answers it as the
// controller does, throws it away, and goes on.
const char *const kGs232Malformed[] = {
    "Q\r",           "W045\r",    "W045 010 020\r",  // the timed sequence is not taken
    "W451 010\r",    "W045 181\r", "W-10 010\r",      "W04 5x\r", "M\r", "M1 2\r", "C3\r",
    "\x01\xff\r",    "WC2\r",
};

TEST(Gs232, MalformedCommandsAreRefusedAndTheSessionGoesOn) {
    for (Gs232Variant v : {A, B}) {
        for (const char *bad : kGs232Malformed) {
            Gs232Session s(v);
            const Exchange x = drive(s, std::string(bad) + "C2\r");
            EXPECT_EQ(join(x.asked), "position") << shown(bad);
            EXPECT_EQ(x.out, std::string("?>\r") + (v == A ? "+0123+0046\r\n" : "AZ=123  EL=046\r\n"))
                << shown(bad);
            EXPECT_EQ(x.refused, 1) << shown(bad);
        }
    }
}

TEST(Gs232, BlankLinesAreNoCommands) {
    Gs232Session s(B);
    const Exchange x = drive(s, "\r\r\n\n  \r");
    EXPECT_TRUE(x.asked.empty());
    EXPECT_EQ(x.out, "");
}

TEST(Gs232, APartialCommandWaitsForItsEnd) {
    Gs232Session s(A);
    Exchange x = drive(s, "W045 01");
    EXPECT_TRUE(x.asked.empty());
    EXPECT_EQ(x.left, "W045 01");
    x = drive(s, x.left + "0\r");
    EXPECT_EQ(join(x.asked), "target 45 10");
}

TEST(Gs232, AnOverlongCommandCostsABoundedBufferAndOneRefusal) {
    Gs232Session s(B);
    Exchange x = drive(s, std::string(3000, 'W'));
    x = drive(s, x.left + std::string(3000, '1'));
    EXPECT_LE(x.left.size(), kMaxRequest);
    x = drive(s, x.left + std::string(3000, '2'));
    EXPECT_LE(x.left.size(), kMaxRequest);
    EXPECT_TRUE(x.asked.empty());
    EXPECT_EQ(x.out, "");
    x = drive(s, x.left + "\rC2\r");
    EXPECT_EQ(join(x.asked), "position");
    EXPECT_EQ(x.out, "?>\rAZ=123  EL=046\r\n");
    EXPECT_EQ(x.refused, 1);
}

// The serve loop threw away the start of a line over the limit (it came in
// pieces too large to hold): the rest of the line goes too, refused once.
TEST(Gs232, TheRestOfALineTheLoopCutIsThrownAway) {
    Gs232Session s(A);
    s.overflowed();
    const Exchange x = drive(s, "C2\rC\r");
    EXPECT_EQ(join(x.asked), "position");
    EXPECT_EQ(x.out, "?>\r+0123\r\n");
    EXPECT_EQ(x.refused, 1);
    EasycommSession e("1.0.0");
    e.overflowed();
    const Exchange y = drive(e, "EL10\nAZ\n");
    EXPECT_EQ(join(y.asked), "position");
    EXPECT_EQ(y.refused, 1);
}

// Commands that report nothing are answered when read, before the station
// is asked: a tracker flushes its input before its next command, and a CR
// that came after that would be read as the start of its next report.
TEST(Gs232, ACommandThatReportsNothingIsAnsweredBeforeTheStationIsAsked) {
    const struct {
        const char *in, *trace;
    } cases[] = {
        {"W045 010\r", "\r<target 45 10>"},
        {"M090\r", "\r<target 90 ->"},
        {"S\r", "\r<stop>"},
        {"R\r", "\r<limits><target 450 ->"},
        {"C2\r", "<position>AZ=123  EL=046\r\n"},
        {"W045 010\rC2\r", "\r<target 45 10><position>AZ=123  EL=046\r\n"},
    };
    for (const auto &c : cases) {
        Gs232Session s(B);
        EXPECT_EQ(drive(s, c.in).trace, c.trace) << shown(c.in);
    }
}

TEST(Gs232, AReportTheStationCannotGiveIsRefused) {
    FixedStation down;
    down.outcome = rotorctl::Outcome::LinkDown;
    const struct {
        const char *in, *asked, *out;
    } cases[] = {
        {"C2\r", "position", "?>\r"},
        {"C\r", "position", "?>\r"},
        {"W045 010\r", "target 45 10", "\r"},
        {"S\r", "stop", "\r"},
        {"R\r", "limits", "\r"},  // no range known: no run
    };
    for (const auto &c : cases) {
        Gs232Session s(A);
        const Exchange x = drive(s, c.in, down);
        EXPECT_EQ(join(x.asked), c.asked) << shown(c.in);
        EXPECT_EQ(x.out, c.out) << shown(c.in);
    }
}

// ---- EasyComm II --------------------------------------------------------------

struct EasycommCase {
    const char *in;
    const char *asked;
    const char *out;
};

const EasycommCase kEasycommCases[] = {
    {"AZ45.0 EL10.0\n", "target 45 10", ""},  // Hamlib's set
    {"AZ EL \n", "position", "AZ123.4 EL45.6\n"},  // Hamlib's get
    {"EL AZ\n", "position", "EL45.6 AZ123.4\n"},
    {"az\r", "position", "AZ123.4\n"},
    {"AZ45.5\n", "target 45.5 -", ""},
    {"EL30\r\n", "target - 30", ""},
    {"SA SE \n", "stop", ""},  // Hamlib's stop
    {"SA\n", "stop", ""},
    {"PARK\n", "park", ""},  // Hamlib's park
    {"MR\n", "limits, target 450 -", ""},
    {"ML\n", "limits, target -180 -", ""},
    {"MU\n", "limits, target - 180", ""},
    {"MD\n", "limits, target - 0", ""},
    {"VE\n", "", "VE1.0.0\n"},
    {"AZ10.0 EL20.0 AZ EL\n", "target 10 20, position", "AZ123.4 EL45.6\n"},
    {"AZ10 AZ20\n", "target 10 -, target 20 -", ""},
    {"VE AZ\n", "position", "VE1.0.0 AZ123.4\n"},
    {"AZ45.0 UP145800000 EL10.0\n", "target 45 10", ""},
    {"AZ45.0\nEL10.0\n", "target 45 -, target - 10", ""},
    {"UP145800000 UMFM DN435000000 DMFM AOS\n", "", ""},
};

TEST(Easycomm, CommandsAskTheStationAndQueriesEchoTheirValues) {
    for (const EasycommCase &c : kEasycommCases) {
        EasycommSession s("1.0.0");
        const Exchange x = drive(s, c.in);
        EXPECT_EQ(join(x.asked), c.asked) << shown(c.in);
        EXPECT_EQ(x.out, c.out) << shown(c.in) << " gave " << shown(x.out);
        EXPECT_EQ(x.left, "") << shown(c.in);
    }
}

TEST(Easycomm, PositionsHaveOneDecimal) {
    EasycommSession s("1.0.0");
    FixedStation station;
    station.az = -5.04;
    station.el = -0.04;
    EXPECT_EQ(drive(s, "AZ EL\n", station).out, "AZ-5.0 EL0.0\n");
    station.az = 359.96;
    station.el = 90;
    EXPECT_EQ(drive(s, "AZ EL\n", station).out, "AZ360.0 EL90.0\n");
}

// EasyComm has no error reply: each is ignored, and the AZ after it in the
// same input is answered.
const char *const kEasycommMalformed[] = {
    "FOO BAR\n", "AZx\n",        "AZ1e3\n",   "AZ99999\n", "EL-100\n", "AZ12.3.4\n",
    "AZ0x10\n",  "\x01\xfe\n",   "RESET\n",   "AZ-\n",     "ELnan\n",
};

TEST(Easycomm, MalformedCommandsAreIgnoredAndTheSessionGoesOn) {
    for (const char *bad : kEasycommMalformed) {
        EasycommSession s("1.0.0");
        const Exchange x = drive(s, std::string(bad) + "AZ\n");
        EXPECT_EQ(join(x.asked), "position") << shown(bad);
        EXPECT_EQ(x.out, "AZ123.4\n") << shown(bad);
        EXPECT_EQ(x.refused, 1) << shown(bad);
    }
    EasycommSession s("1.0.0");
    Exchange x = drive(s, std::string(5000, 'A'));
    EXPECT_LE(x.left.size(), kMaxRequest);
    x = drive(s, x.left + "\nAZ\n");
    EXPECT_EQ(x.out, "AZ123.4\n");
}

TEST(Easycomm, APartialLineWaitsForItsEnd) {
    EasycommSession s("1.0.0");
    Exchange x = drive(s, "AZ45.0 EL1");
    EXPECT_TRUE(x.asked.empty());
    x = drive(s, x.left + "0.0\n");
    EXPECT_EQ(join(x.asked), "target 45 10");
}

TEST(Easycomm, WhatTheStationCannotReadIsLeftUnanswered) {
    FixedStation down;
    down.outcome = rotorctl::Outcome::LinkDown;
    EasycommSession s("1.0.0");
    EXPECT_EQ(drive(s, "AZ EL\n", down).out, "");
    EXPECT_EQ(drive(s, "VE AZ\n", down).out, "VE1.0.0\n");
    const Exchange x = drive(s, "MR\n", down);
    EXPECT_EQ(join(x.asked), "limits");
}

// ---- Rot2Prog -----------------------------------------------------------------

std::string frame(const std::string &h, char ph, const std::string &v, char pv, unsigned char k) {
    return "W" + h + std::string(1, ph) + v + std::string(1, pv) + std::string(1, static_cast<char>(k)) + " ";
}

// Hamlib's status and stop: every field zero.
const std::string kStatus = frame(std::string(4, '\0'), 0, std::string(4, '\0'), 0, 0x1F);
const std::string kStop = frame(std::string(4, '\0'), 0, std::string(4, '\0'), 0, 0x0F);
// 123.4 + 360 = 483.4, 45.6 + 360 = 405.6, in tenths, ten pulses a degree.
const std::string kPosition = std::string("W\x04\x08\x03\x04\x0a\x04\x00\x05\x06\x0a ", 12);

TEST(Rot2prog, FramesAskTheStationAndStatusAndStopReportThePosition) {
    const struct {
        std::string in;
        const char *asked;
        std::string out;
    } cases[] = {
        {kStatus, "position", kPosition},
        {kStop, "stop, position", kPosition},
        {frame("4055", 10, "3705", 10, 0x2F), "target 45.5 10.5", ""},
        {frame("0811", 2, "0741", 2, 0x2F), "target 45.5 10.5", ""},  // two pulses a degree
        {frame("0405", 1, "0370", 1, 0x2F), "target 45 10", ""},
        {frame("3600", 0, "3600", 0, 0x2F), "target 0 0", ""},  // no resolution given: ours
        {frame("1800", 10, "3600", 10, 0x2F), "target -180 0", ""},
        {frame("4055", 10, "3705", 10, 0x2F) + kStatus, "target 45.5 10.5, position", kPosition},
    };
    for (const auto &c : cases) {
        Rot2progSession s;
        const Exchange x = drive(s, c.in);
        EXPECT_EQ(join(x.asked), c.asked) << shown(c.in);
        EXPECT_EQ(shown(x.out), shown(c.out)) << shown(c.in);
        EXPECT_EQ(x.left, "") << shown(c.in);
    }
}

TEST(Rot2prog, RepliesCarryTenthsAndTheResolution) {
    const struct {
        double az, el;
        std::uint8_t pulses;
        std::string out;
    } cases[] = {
        {0, 0, 10, std::string("W\x03\x06\x00\x00\x0a\x03\x06\x00\x00\x0a ", 12)},
        {-180, -90, 10, std::string("W\x01\x08\x00\x00\x0a\x02\x07\x00\x00\x0a ", 12)},
        {639.94, 0, 2, std::string("W\x09\x09\x09\x09\x02\x03\x06\x00\x00\x02 ", 12)},
        {700, -400, 1, std::string("W\x09\x09\x09\x09\x01\x00\x00\x00\x00\x01 ", 12)},  // clamped
    };
    for (const auto &c : cases) {
        Rot2progSession s(c.pulses);
        FixedStation station;
        station.az = c.az;
        station.el = c.el;
        EXPECT_EQ(shown(drive(s, kStatus, station).out), shown(c.out)) << c.az << " " << c.el;
    }
}

// Each is followed by a status frame: it is skipped or ignored, and the
// status is answered.
TEST(Rot2prog, MalformedFramesAreIgnoredAndTheSessionGoesOn) {
    const std::string bad_end = frame("4055", 10, "3705", 10, 0x2F).substr(0, 12) + "X";
    // Bytes out of step are skipped; a whole frame that is no command is refused.
    const struct {
        std::string bad;
        int refused;
    } cases[] = {
        {"xyz", 0},                                  // noise before a frame
        {bad_end, 0},                                // not a frame: no space at its end
        {frame("4055", 10, "3705", 10, 0x3F), 1},    // no such command
        {frame("40a5", 10, "3705", 10, 0x2F), 1},    // a set whose angle is not digits
        {std::string("W\0\0\0", 4), 0},              // a frame cut short, then a whole one
        {std::string(100, '\x55'), 0},               // no frame at all
        {std::string("\x20\x57\x20", 3), 0},
    };
    for (const auto &[bad, refused] : cases) {
        Rot2progSession s;
        const Exchange x = drive(s, bad + kStatus);
        EXPECT_EQ(join(x.asked), "position") << shown(bad);
        EXPECT_EQ(shown(x.out), shown(kPosition)) << shown(bad);
        EXPECT_EQ(x.left, "") << shown(bad);
        EXPECT_EQ(x.refused, refused) << shown(bad);
    }
}

TEST(Rot2prog, APartialFrameWaitsForTheRest) {
    Rot2progSession s;
    Exchange x = drive(s, kStatus.substr(0, 7));
    EXPECT_TRUE(x.asked.empty());
    EXPECT_EQ(x.left.size(), 7u);
    x = drive(s, x.left + kStatus.substr(7));
    EXPECT_EQ(join(x.asked), "position");
}

TEST(Rot2prog, WhatTheStationCannotDoIsLeftUnanswered) {
    FixedStation down;
    down.outcome = rotorctl::Outcome::LinkDown;
    Rot2progSession s;
    Exchange x = drive(s, kStatus, down);
    EXPECT_EQ(x.out, "");
    x = drive(s, kStop, down);
    EXPECT_EQ(join(x.asked), "stop");  // no position asked after a stop that failed
    EXPECT_EQ(x.out, "");
}

// ---- UDP heading datagrams ---------------------------------------------------

std::string commands_of(const HeadingDatagram &d) {
    std::vector<std::string> out;
    for (const HeadingCommand &c : d.commands) out.push_back(describe(c.request));
    return join(out);
}

TEST(Headings, DatagramsOfEachFormatAskTheStation) {
    const struct {
        const char *datagram;
        HeadingDatagram::Format format;
        const char *asked;
    } cases[] = {
        {"<PST><AZIMUTH>85</AZIMUTH></PST>", HeadingDatagram::Pst, "target 85 -"},
        {"<PST><ELEVATION>30.5</ELEVATION></PST>", HeadingDatagram::Pst, "target - 30.5"},
        {"<PST><AZIMUTH>85</AZIMUTH><ELEVATION>30</ELEVATION></PST>", HeadingDatagram::Pst, "target 85 30"},
        {"<PST><STOP>1</STOP><TRACK>0</TRACK><AZIMUTH>85</AZIMUTH></PST>", HeadingDatagram::Pst, "stop, target 85 -"},
        {"<PST><PARK>1</PARK></PST>", HeadingDatagram::Pst, "park"},
        {"<PST>AZ?</PST>", HeadingDatagram::Pst, "position"},
        {"<PST>EL?</PST>\r\n", HeadingDatagram::Pst, "position"},
        {"<PST><AZ?></PST>", HeadingDatagram::Pst, "position"},
        {"< PST >< azimuth > 85 </ azimuth ></ PST >\r\n", HeadingDatagram::Pst, "target 85 -"},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><N1MMRotor><rotor>Yagi</rotor><goazi>50.0</goazi>"
         "<offset>0.0</offset><bidirectional>0</bidirectional><freqband>14</freqband></N1MMRotor>",
         HeadingDatagram::N1mm, "target 50 -"},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<N1MMRotor>\r\n  <rotor>rotor 2</rotor>\r\n"
         "  <goazi>123.5</goazi>\r\n  <offset>0</offset>\r\n</N1MMRotor>\r\n",
         HeadingDatagram::N1mm, "target 123.5 -"},
        {"<N1MMRotor><rotor>*</rotor><goazi>50</goazi><offset>30</offset></N1MMRotor>", HeadingDatagram::N1mm,
         "target 80 -"},
        {"<N1MMRotor><goazi>350</goazi><offset>30</offset></N1MMRotor>", HeadingDatagram::N1mm, "target 20 -"},
        {"<N1MMRotor><goazi>-10</goazi></N1MMRotor>", HeadingDatagram::N1mm, "target 350 -"},
        {"<N1MMRotor><stop><rotor>Yagi</rotor><freqband>14</freqband></stop></N1MMRotor>", HeadingDatagram::N1mm,
         "stop"},
        {"<N1MMRotor><stop>Yagi 20</stop></N1MMRotor>", HeadingDatagram::N1mm, "stop"},
    };
    for (const auto &c : cases) {
        const HeadingDatagram d = parse_heading_datagram(c.datagram);
        EXPECT_EQ(d.format, c.format) << c.datagram;
        EXPECT_EQ(commands_of(d), c.asked) << c.datagram;
    }
}

TEST(Headings, MalformedDatagramsAreNothing) {
    const std::string cases[] = {
        "",
        "hello",
        "<PST></PST>",
        "<PST><AZIMUTH>abc</AZIMUTH></PST>",
        "<PST><AZIMUTH>1e3</AZIMUTH></PST>",
        "<PST><AZIMUTH>900</AZIMUTH></PST>",
        "<PST><AZIMUTH></AZIMUTH></PST>",
        "<PST><STOP>0</STOP></PST>",
        "<PST><TRACK>1</TRACK></PST>",
        "<PST><AZIMUTH>85",
        "<OTHER><AZIMUTH>85</AZIMUTH></OTHER>",
        "<N1MMRotor><rotor>x</rotor></N1MMRotor>",
        "<N1MMRotor><goazi></goazi></N1MMRotor>",
        "<N1MMRotor><goazi>north</goazi></N1MMRotor>",
        "<N1MMRotor><stop>False</stop></N1MMRotor>",
        "<PST><AZIMUTH>85</AZIMUTH>" + std::string(3000, ' ') + "</PST>",
        std::string("\0\xff<", 3),
        "<<<<>>>></></>",
    };
    for (const std::string &c : cases) {
        const HeadingDatagram d = parse_heading_datagram(c);
        EXPECT_EQ(d.format, HeadingDatagram::Malformed) << shown(c);
        EXPECT_TRUE(d.commands.empty()) << shown(c);
    }
}

TEST(Headings, QueriesAreAnsweredWithOneDecimal) {
    FixedStation station;
    const HeadingDatagram az = parse_heading_datagram("<PST>AZ?</PST>");
    const HeadingDatagram el = parse_heading_datagram("<PST>EL?</PST>");
    ASSERT_EQ(az.commands.size(), 1u);
    ASSERT_EQ(el.commands.size(), 1u);
    EXPECT_EQ(heading_answer(az.commands[0], station.answer(az.commands[0].request)), "AZ:123.4\r");
    EXPECT_EQ(heading_answer(el.commands[0], station.answer(el.commands[0].request)), "EL:45.6\r");
    station.outcome = rotorctl::Outcome::LinkDown;
    EXPECT_EQ(heading_answer(az.commands[0], station.answer(az.commands[0].request)), "");
    const HeadingDatagram set = parse_heading_datagram("<PST><AZIMUTH>85</AZIMUTH></PST>");
    ASSERT_EQ(set.commands.size(), 1u);
    EXPECT_EQ(heading_answer(set.commands[0], FixedStation{}.answer(set.commands[0].request)), "");
}

}  // namespace
