// Reading element sets: two- and three-line sets, OMM as JSON and XML, and
// one clear error per malformed set with the rest still read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "orbit/elements.h"
#include "host_path.h"
#include "orbit/sgp4.h"

namespace {

// The checksum column set for a line edited by a test.
std::string sum(std::string line) {
    // Digits add their value, each minus adds 1 and everything else adds nothing; the last digit
    // of the total goes into column 69, index 68. The line must already have its 69 characters,
    // since the loop and the write index straight into it.
    int s = 0;
    for (std::size_t i = 0; i < 68; ++i) {
        if (line[i] >= '0' && line[i] <= '9') s += line[i] - '0';
        if (line[i] == '-') ++s;
    }
    line[68] = static_cast<char>('0' + s % 10);
    return line;
}

// The first 68 columns of kL1 add up to 170, hence its last digit 0. Its epoch 27004.41666667 is
// day 4 of 2027 plus 0.41666667 * 86400 = 36000.000288 s, so 10:00:00.000288, the epoch the OMM
// texts below give.
const std::string kL1 = "1 25544U 98067A   27004.41666667  .00016717  00000-0  10270-3 0  9990";
const std::string kL2 = "2 25544  51.6400 120.0000 0005000  90.0000 270.0000 15.50000000480007";
// This line goes through sum() wherever a test uses it: its columns add up to 116, so the checksum
// set is 6.
const std::string kM1 = "1 40296U 14069A   27003.50000000 -.00000120  12345-5  10000-3 0  9997";
const std::string kM2 = "2 40296  63.4000 300.0000 7000000 270.0000  10.0000  2.00600000 70001";

TEST(Elements, ThreeLineSetsWithAndWithoutTheZero) {
    // The names come after a "0 ", bare with blanks behind, and left out, among CRLF ends, an
    // empty line, a # comment and a last line with no newline. None of this may lose a set or
    // raise an error.
    const std::string text = "0 LOW ONE\n" + kL1 + "\r\n" + kL2 + "\r\n\n# comment\nMOLNIYA 1-93  \n" + sum(kM1) +
                             "\n" + kM2 + "\n" + kL1 + "\n" + kL2;
    const orbit::ParsedElements p = orbit::parse_tle(text);
    // The streamed text is evaluated only when the assertion fails, so errors[0] is not touched
    // while the list is empty.
    ASSERT_TRUE(p.errors.empty()) << p.errors[0].text();
    ASSERT_EQ(p.sets.size(), 3u);
    EXPECT_EQ(p.sets[0].name, "LOW ONE");
    EXPECT_EQ(p.sets[1].name, "MOLNIYA 1-93");
    EXPECT_EQ(p.sets[2].name, "");
    const orbit::Elements &m = p.sets[1];
    EXPECT_EQ(m.id, "40296");
    EXPECT_EQ(m.designator, "14069A");
    EXPECT_EQ(orbit::format_iso8601(m.epoch), "2027-01-03T12:00:00Z");
    EXPECT_DOUBLE_EQ(m.mean_motion_dot, -0.0000012);
    // This field and bstar have an implied leading point and a power of ten at the end: 12345-5 is
    // 0.12345e-5 and 10000-3 is 0.1e-3. The eccentricity has the implied point only, so 7000000 is
    // 0.7.
    EXPECT_DOUBLE_EQ(m.mean_motion_ddot, 0.12345e-5);
    EXPECT_DOUBLE_EQ(m.bstar, 0.1e-3);
    EXPECT_DOUBLE_EQ(m.eccentricity, 0.7);
    EXPECT_DOUBLE_EQ(m.inclination, 63.4);
    EXPECT_DOUBLE_EQ(m.mean_motion, 2.006);
    EXPECT_EQ(m.rev_at_epoch, 7000);
    EXPECT_EQ(orbit::format_iso8601(p.sets[0].epoch, 3), "2027-01-04T10:00:00.000Z");
}

TEST(Elements, FiveCharacterCatalogueNumbers) {
    std::string l1 = kL1, l2 = kL2;
    // Index 2 is column 3. Both lines get the new number because a pair with differing numbers is
    // refused, and the checksum has to be set again because a letter adds nothing to it.
    l1.replace(2, 5, "A0001");
    l2.replace(2, 5, "A0001");
    orbit::Elements e;
    orbit::ElementError why;
    ASSERT_TRUE(orbit::parse_tle_lines(sum(l1), sum(l2), e, why)) << why.text();
    // The letter stands for the two leading digits, A for 10: 10 * 10000 + 1 = 100001.
    EXPECT_EQ(e.id, "100001");
    l1.replace(2, 5, "Z9999");
    l2.replace(2, 5, "Z9999");
    ASSERT_TRUE(orbit::parse_tle_lines(sum(l1), sum(l2), e, why)) << why.text();
    EXPECT_EQ(e.id, "339999");
}

// One edit to a good pair, and the field its error must name. The replacement overwrites as many
// characters as it has, so the line keeps its 69 columns.
struct Broken {
    const char *what;
    int line_no;  // 1 or 2: which line of the set is changed
    std::size_t column;
    const char *replacement;
    // True where another field is damaged: the checksum is set again after the edit, so that it is
    // not a second fault in the line.
    bool fix_sum;
    const char *field;
};

class MalformedSet : public testing::TestWithParam<Broken> {};

// A three-line text: a good set, the broken one (name on line 4, its lines
// 5 and 6), and a good one after.
TEST_P(MalformedSet, OneErrorNamingLineAndFieldAndTheRestIsRead) {
    const Broken &b = GetParam();
    std::string l1 = kL1, l2 = kL2;
    std::string &edited = b.line_no == 1 ? l1 : l2;
    edited.replace(b.column - 1, std::string(b.replacement).size(), b.replacement);
    if (b.fix_sum) edited = sum(edited);
    const std::string text = "FIRST\n" + sum(kM1) + "\n" + kM2 + "\nBROKEN\n" + l1 + "\n" + l2 + "\nLAST\n" + kL1 +
                             "\n" + kL2 + "\n";
    const orbit::ParsedElements p = orbit::parse_tle(text);
    ASSERT_EQ(p.errors.size(), 1u);
    EXPECT_EQ(p.errors[0].line, 4 + b.line_no);
    EXPECT_EQ(p.errors[0].field, b.field);
    EXPECT_FALSE(p.errors[0].what.empty());
    ASSERT_EQ(p.sets.size(), 2u);
    EXPECT_EQ(p.sets[0].name, "FIRST");
    EXPECT_EQ(p.sets[1].name, "LAST");
}

// In the second case 90.0000 becomes 90.0100, a legal angle, so only the sum, 88 against the digit
// 7, gives it away. The last case blanks columns 60 to 69; fix_sum would put a digit back into
// column 69, and the line would no longer end early.
INSTANTIATE_TEST_SUITE_P(
    Elements, MalformedSet,
    testing::Values(Broken{"checksum of line 1", 1, 69, "3", false, "checksum"},
                    Broken{"checksum of line 2", 2, 40, "1", false, "checksum"},
                    Broken{"letter in eccentricity", 2, 27, "00x5000", true, "eccentricity"},
                    Broken{"inclination over 180", 2, 9, "181.0000", true, "inclination"},
                    Broken{"mean motion not a number", 2, 53, "15.5.000000", true, "mean motion"},
                    Broken{"epoch day zero", 1, 19, "27000.00000000", true, "epoch"},
                    Broken{"bstar without exponent", 1, 54, " 10270 3", true, "bstar"},
                    Broken{"fitted for another theory", 1, 63, "4", true, "ephemeris type"},
                    Broken{"line 2 of another satellite", 2, 3, "25545", true, "catalogue number"},
                    Broken{"cut short", 2, 60, "          ", false, "length"}),
    [](const testing::TestParamInfo<Broken> &i) {
        std::string n = i.param.what;
        // Test names may hold only letters, digits and underscores, and must differ; the digits
        // kept here tell the two checksum cases apart. The cast is needed because isalnum is
        // undefined for negative values.
        for (char &c : n)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

TEST(Elements, LinesWithoutTheirPartner) {
    // NAME stands between kL1 and kL2, so they do not form a pair. Each error gives the line
    // number of the line that is there and, as its field, the partner it lacks.
    const std::string text = kL1 + "\nNAME\n" + kL2 + "\n" + sum(kM1) + "\n" + kM2 + "\n";
    const orbit::ParsedElements p = orbit::parse_tle(text);
    ASSERT_EQ(p.errors.size(), 2u);
    EXPECT_EQ(p.errors[0].line, 1);
    EXPECT_EQ(p.errors[0].field, "line 2");
    EXPECT_EQ(p.errors[1].line, 3);
    EXPECT_EQ(p.errors[1].field, "line 1");
    ASSERT_EQ(p.sets.size(), 1u);
    EXPECT_EQ(p.sets[0].id, "40296");
}

// The same set as element lines, OMM JSON and OMM XML propagates the same.
const char *kJson = R"([{"OBJECT_NAME":"LOW ONE","OBJECT_ID":"1998-067A","EPOCH":"2027-01-04T10:00:00.000288",
"MEAN_MOTION":15.5,"ECCENTRICITY":0.0005,"INCLINATION":51.64,"RA_OF_ASC_NODE":120,
"ARG_OF_PERICENTER":90,"MEAN_ANOMALY":270,"EPHEMERIS_TYPE":0,"CLASSIFICATION_TYPE":"U",
"NORAD_CAT_ID":25544,"ELEMENT_SET_NO":999,"REV_AT_EPOCH":48000,"BSTAR":0.0001027,
"MEAN_MOTION_DOT":0.00016717,"MEAN_MOTION_DDOT":0},
{"OBJECT_NAME":"BAD","EPOCH":"2027-01-04T10:00:00","MEAN_MOTION":15.5,"ECCENTRICITY":"x",
"INCLINATION":51.64,"RA_OF_ASC_NODE":120,"ARG_OF_PERICENTER":90,"MEAN_ANOMALY":270,
"NORAD_CAT_ID":25545,"BSTAR":0},
{"OBJECT_NAME":"NINE DIGITS","EPOCH":"2027-01-04T10:00:00","MEAN_MOTION":"15.5","ECCENTRICITY":"0.0005",
"INCLINATION":"51.64","RA_OF_ASC_NODE":"120","ARG_OF_PERICENTER":"90","MEAN_ANOMALY":"270",
"NORAD_CAT_ID":"270000123","BSTAR":"0.0001027"}]
)";

// The first set repeats kL1 and kL2 with other spellings of the numbers, such as .10270E-3 for
// 0.0001027, and an entity in the name. The second has no MEAN_MOTION. Errors are expected by line
// of this text, so adding or joining lines moves the bad_line values below.
const char *kXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<ndm>
<omm id="CCSDS_OMM_VERS" version="2.0">
<header><CREATION_DATE/><ORIGINATOR/></header><body><segment><metadata><OBJECT_NAME>LOW &amp; ONE</OBJECT_NAME>
<OBJECT_ID>1998-067A</OBJECT_ID><CENTER_NAME>EARTH</CENTER_NAME><REF_FRAME>TEME</REF_FRAME>
<TIME_SYSTEM>UTC</TIME_SYSTEM><MEAN_ELEMENT_THEORY>SGP4</MEAN_ELEMENT_THEORY></metadata><data><meanElements>
<EPOCH>2027-01-04T10:00:00.000288</EPOCH><MEAN_MOTION>15.50000000</MEAN_MOTION><ECCENTRICITY>.0005000</ECCENTRICITY>
<INCLINATION>51.6400</INCLINATION><RA_OF_ASC_NODE>120.0000</RA_OF_ASC_NODE><ARG_OF_PERICENTER>90.0000</ARG_OF_PERICENTER>
<MEAN_ANOMALY>270.0000</MEAN_ANOMALY></meanElements><tleParameters><EPHEMERIS_TYPE>0</EPHEMERIS_TYPE>
<CLASSIFICATION_TYPE>U</CLASSIFICATION_TYPE><NORAD_CAT_ID>25544</NORAD_CAT_ID><ELEMENT_SET_NO>999</ELEMENT_SET_NO>
<REV_AT_EPOCH>48000</REV_AT_EPOCH><BSTAR>.10270E-3</BSTAR><MEAN_MOTION_DOT>.16717E-3</MEAN_MOTION_DOT>
<MEAN_MOTION_DDOT>0</MEAN_MOTION_DDOT></tleParameters></data></segment></body></omm>
<omm id="CCSDS_OMM_VERS" version="2.0"><body><segment><metadata><OBJECT_NAME>NO MOTION</OBJECT_NAME></metadata>
<data><meanElements><EPOCH>2027-01-04T10:00:00</EPOCH>
<ECCENTRICITY>.0005</ECCENTRICITY><INCLINATION>51.64</INCLINATION><RA_OF_ASC_NODE>120</RA_OF_ASC_NODE>
<ARG_OF_PERICENTER>90</ARG_OF_PERICENTER><MEAN_ANOMALY>270</MEAN_ANOMALY></meanElements><tleParameters>
<NORAD_CAT_ID>25546</NORAD_CAT_ID><BSTAR>0</BSTAR></tleParameters></data></segment></body></omm>
</ndm>
)";

void expect_same_orbit(const orbit::Elements &a, const orbit::Elements &b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_NEAR(a.epoch, b.epoch, 1e-3);
    orbit::State sa, sb;
    // Both are propagated to the same instant, a day after a's epoch, so a difference in epoch
    // shows in the positions too. A failed ASSERT leaves only this helper; the calling test goes
    // on.
    ASSERT_EQ(orbit::Sgp4(a).propagate(a.epoch + 86400, sa), orbit::Sgp4Error::None);
    ASSERT_EQ(orbit::Sgp4(b).propagate(a.epoch + 86400, sb), orbit::Sgp4Error::None);
    EXPECT_LT(orbit::norm(sa.r - sb.r), 1e-3);
}

struct OmmCase {
    const char *format;
    const char *text;
    const char *name;        // of the first set
    std::size_t sets;
    const char *bad_field;   // of the one malformed set
    int bad_line;
};

class OmmAsCelestrakPublishesIt : public testing::TestWithParam<OmmCase> {};

TEST_P(OmmAsCelestrakPublishesIt, SameOrbitAsTheLinesAndOneErrorForTheBadSet) {
    const OmmCase &c = GetParam();
    orbit::Elements tle;
    orbit::ElementError why;
    ASSERT_TRUE(orbit::parse_tle_lines(kL1, kL2, tle, why));
    const orbit::ParsedElements p = orbit::parse_elements(c.text);
    ASSERT_EQ(p.sets.size(), c.sets);
    expect_same_orbit(p.sets[0], tle);
    EXPECT_EQ(p.sets[0].name, c.name);
    // Kept in the OMM's own form; element lines give the short one, as 14069A in the first test.
    EXPECT_EQ(p.sets[0].designator, "1998-067A");
    ASSERT_EQ(p.errors.size(), 1u);
    EXPECT_EQ(p.errors[0].field, c.bad_field);
    EXPECT_EQ(p.errors[0].line, c.bad_line);
}

INSTANTIATE_TEST_SUITE_P(Elements, OmmAsCelestrakPublishesIt,
                         testing::Values(OmmCase{"json", kJson, "LOW ONE", 2, "ECCENTRICITY", 6},
                                         OmmCase{"xml", kXml, "LOW & ONE", 1, "MEAN_MOTION", 13}),
                         [](const testing::TestParamInfo<OmmCase> &i) { return std::string(i.param.format); });

// Nine-digit catalogue numbers, and numbers given as strings.
TEST(Elements, OmmJsonNineDigitNumbers) {
    const orbit::ParsedElements p = orbit::parse_omm_json(kJson);
    ASSERT_EQ(p.sets.size(), 2u);
    // The malformed object in the middle is dropped, so the third object is sets[1]. Its number
    // has more digits than the five columns of element lines hold.
    EXPECT_EQ(p.sets[1].id, "270000123");
    EXPECT_EQ(p.sets[1].name, "NINE DIGITS");
    EXPECT_DOUBLE_EQ(p.sets[1].bstar, 0.0001027);
}

TEST(Elements, TextThatIsNoElementsSaysSo) {
    for (const char *text : {"[{\"OBJECT_NAME\": ", "<ndm></ndm>", "hello\n"}) {
        const orbit::ParsedElements p = orbit::parse_elements(text);
        EXPECT_TRUE(p.sets.empty()) << text;
        EXPECT_EQ(p.errors.size(), 1u) << text;
    }
}

// A file cut anywhere (a download broken off) reads without fault, and what
// is there is a set or an error, never nothing.
TEST(Elements, EveryPrefixOfEachFormat) {
    const std::string tle = "LOW ONE\n" + kL1 + "\n" + kL2 + "\n" + sum(kM1) + "\n" + kM2 + "\n";
    for (const std::string &text : {tle, std::string(kJson), std::string(kXml)}) {
        // Starts at 1 because the empty text has nothing to report. The cuts fall inside names,
        // numbers and tags alike, and the last one is the whole text.
        for (std::size_t n = 1; n <= text.size(); ++n) {
            const std::string cut = text.substr(0, n);
            if (cut.find_first_not_of(" \n") == std::string::npos) continue;
            const orbit::ParsedElements p = orbit::parse_elements(cut);
            EXPECT_GE(p.sets.size() + p.errors.size(), 1u) << cut;
            for (const orbit::ElementError &e : p.errors) {
                EXPECT_GE(e.line, 1) << cut;
                EXPECT_FALSE(e.field.empty()) << cut;
            }
        }
    }
}

// python3-sgp4's sample OMM file, as CelesTrak writes it.
TEST(Elements, ReadsTheSampleOmmFile) {
    const char *errors = std::getenv("ORBIT_SGP4_ERRORS");
    // Has to come before the stream is opened, since a null path is undefined there. The file the
    // variable names has on its first line the folder that holds the sample.
    ASSERT_NE(errors, nullptr);
    std::ifstream first(errors);
    std::string folder;
    std::getline(first, folder);
    // host_path puts Z: in front of an absolute path when the test runs as a Windows program.
    std::ifstream in(host_path(folder) + "/sample_omm.xml");
    ASSERT_TRUE(in) << folder;
    std::stringstream text;
    text << in.rdbuf();
    const orbit::ParsedElements p = orbit::parse_elements(text.str());
    ASSERT_TRUE(p.errors.empty()) << p.errors[0].text();
    ASSERT_GE(p.sets.size(), 1u);
    EXPECT_EQ(p.sets[0].id, "5");
    EXPECT_EQ(p.sets[0].name, "VANGUARD 1");
    EXPECT_EQ(orbit::format_iso8601(p.sets[0].epoch, 6), "2020-10-13T04:52:48.472320Z");
    EXPECT_DOUBLE_EQ(p.sets[0].bstar, -0.22483e-4);
}

}  // namespace
