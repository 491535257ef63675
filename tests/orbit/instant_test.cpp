// Instants: ISO 8601 in and out, and the sidereal time.
#include <gtest/gtest.h>

#include <cmath>

#include "orbit/instant.h"
#include "orbit/vec3.h"

namespace {

struct Parsed {
    const char *text;
    const char *utc;  // as formatted with 3 decimals, or nullptr when refused
};

class Iso8601 : public testing::TestWithParam<Parsed> {};

TEST_P(Iso8601, ParsesWhatItShould) {
    const auto t = orbit::parse_iso8601(GetParam().text);
    if (!GetParam().utc) {
        // Streamed only when the check fails, so *t is read only when there is an instant.
        EXPECT_FALSE(t) << orbit::format_iso8601(*t, 3);
        return;
    }
    ASSERT_TRUE(t);
    EXPECT_EQ(orbit::format_iso8601(*t, 3), GetParam().utc);
}

// An offset is taken off to reach UTC: 07:41:27+02:00 is 05:41:27Z, and 00:30-0100 is 01:30Z.
// Rounding 23:59:59.9999 to three decimals must carry through midnight and the leap day to 1
// March. 2023 has no 29 February, hour 24 is refused, and so is a point with no digits after it.
INSTANTIATE_TEST_SUITE_P(
    Instants, Iso8601,
    testing::Values(Parsed{"2027-01-04T05:41:27Z", "2027-01-04T05:41:27.000Z"},
                    Parsed{"2027-01-04T05:41:27.25Z", "2027-01-04T05:41:27.250Z"},
                    Parsed{"2027-01-04 05:41", "2027-01-04T05:41:00.000Z"},
                    Parsed{"2027-01-04", "2027-01-04T00:00:00.000Z"},
                    Parsed{"2027-01-04T07:41:27+02:00", "2027-01-04T05:41:27.000Z"},
                    Parsed{"2027-01-04T00:30:00-0100", "2027-01-04T01:30:00.000Z"},
                    Parsed{"2024-02-29T23:59:59.9999Z", "2024-03-01T00:00:00.000Z"},
                    Parsed{"1999-12-31T23:59:59Z", "1999-12-31T23:59:59.000Z"},
                    Parsed{"2023-02-29T00:00:00Z", nullptr}, Parsed{"2027-01-04T24:00:00Z", nullptr},
                    Parsed{"2027-13-01", nullptr}, Parsed{"2027-1-4", nullptr},
                    Parsed{"2027-01-04T05:41:27Zjunk", nullptr}, Parsed{"tomorrow", nullptr},
                    Parsed{"2027-01-04T05:41:27.", nullptr}, Parsed{"", nullptr}));

TEST(Instants, UnixAndJulianDates) {
    EXPECT_EQ(orbit::format_iso8601(orbit::from_unix(0)), "1970-01-01T00:00:00Z");
    // Julian days begin at noon, so noon gives a whole number and midnight ends in .5.
    EXPECT_DOUBLE_EQ(orbit::julian_date(*orbit::parse_iso8601("2000-01-01T12:00:00Z")), 2451545.0);
    EXPECT_DOUBLE_EQ(orbit::julian_date(*orbit::parse_iso8601("1987-04-10T00:00:00Z")), 2446895.5);
    EXPECT_EQ(orbit::format_iso8601(orbit::from_unix(1799143052.56), 1), "2027-01-05T09:57:32.6Z");
}

// Meeus, example 12.a and 12.b: 1987 April 10 at 0h and 19:21 UT.
TEST(Instants, MeanSiderealTime) {
    // kDeg is the radians in a degree, so its inverse turns the result into degrees.
    const double deg = 1.0 / orbit::kDeg;
    EXPECT_NEAR(orbit::gmst_radians(2446895.5) * deg, 197.693195, 1e-6);
    // 19:21 is 19.35 / 24 = 0.80625 of a day after 2446895.5.
    EXPECT_NEAR(orbit::gmst_radians(2446896.30625) * deg, 128.7378734, 1e-6);
}

}  // namespace
