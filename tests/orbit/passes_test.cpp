// Pass search on elevations of known shape: crossings to 0.1 s, the top,
// passes cut by the window and passes shorter than the sampling step.
#include <gtest/gtest.h>

#include <cmath>

#include "orbit/passes.h"

namespace {

// Bumps of elevation: el(t) = peak - slope * |t - centre| ... as a smooth
// cosine bump of half-width w around each centre, -30 elsewhere.
struct Bump {
    double centre, half_width, peak;
};

double bumps(const std::vector<Bump> &list, double t) {
    double el = -30;
    for (const Bump &b : list) {
        const double x = (t - b.centre) / b.half_width;
        if (std::fabs(x) < 1) el = std::max(el, -30 + (b.peak + 30) * std::cos(x * orbit::kPi / 2));
    }
    return el;
}

// Where a bump crosses min_el, from its shape.
double crossing(const Bump &b, double min_el, int side) {
    return b.centre + side * b.half_width * std::acos((min_el + 30) / (b.peak + 30)) * 2 / orbit::kPi;
}

struct Case {
    const char *what;
    std::vector<Bump> bumps;
    double from, to, min_el, step;
    std::vector<int> found;  // the bumps found as passes, in order
};

class PassSearch : public testing::TestWithParam<Case> {};

TEST_P(PassSearch, FindsEachPassToATenthOfASecond) {
    const Case &c = GetParam();
    const orbit::ElevationAt el = [&](orbit::Instant t) { return bumps(c.bumps, t); };
    const std::vector<orbit::Pass> passes = orbit::find_passes(el, c.from, c.to, c.min_el, c.step);
    ASSERT_EQ(passes.size(), c.found.size());
    for (std::size_t i = 0; i < passes.size(); ++i) {
        const Bump &b = c.bumps[static_cast<std::size_t>(c.found[i])];
        SCOPED_TRACE("bump at " + std::to_string(b.centre));
        const double aos = std::max(c.from, crossing(b, c.min_el, -1));
        EXPECT_NEAR(passes[i].aos, aos, 0.1);
        // Still up a day after the window: cut at its end.
        const double los = crossing(b, c.min_el, 1);
        EXPECT_NEAR(passes[i].los, los > c.to + 86400 ? c.to : los, 0.1);
        const double top = std::max(aos, b.centre);
        EXPECT_NEAR(passes[i].tca, top, 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Passes, PassSearch,
    testing::Values(
        Case{"two", {{1000, 300, 40}, {5000, 400, 12}}, 0, 10000, 0, 60, {0, 1}},
        Case{"above ten", {{1000, 300, 40}, {5000, 400, 5}}, 0, 10000, 10, 60, {0}},
        Case{"up at the start", {{100, 600, 50}, {5000, 400, 30}}, 0, 10000, 0, 60, {0, 1}},
        Case{"descending at the start", {{-200, 600, 50}}, 0, 10000, 0, 60, {0}},
        Case{"over the end is followed", {{9900, 600, 50}}, 0, 10000, 0, 60, {0}},
        Case{"up for more than a day after the end", {{5000, 200000, 50}}, 0, 10000, 0, 60, {0}},
        Case{"rising after the end is not", {{10500, 400, 50}}, 0, 10000, 0, 60, {}},
        Case{"set before the start is not", {{-900, 400, 50}}, 0, 10000, 0, 60, {}},
        Case{"shorter than the step", {{2017, 50, 8}}, 0, 10000, 0, 60, {0}}),
    [](const testing::TestParamInfo<Case> &i) {
        std::string n = i.param.what;
        for (char &ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

// Elevation that dips but stays up: one pass, its top the higher one.
TEST(Passes, TwoTopsInOnePass) {
    const std::vector<Bump> b{{1000, 300, 40}, {1400, 300, 30}};
    const orbit::ElevationAt el = [&](orbit::Instant t) { return bumps(b, t); };
    const std::vector<orbit::Pass> passes = orbit::find_passes(el, 0, 10000, 0, 60);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_NEAR(passes[0].aos, crossing(b[0], 0, -1), 0.1);
    EXPECT_NEAR(passes[0].los, crossing(b[1], 0, 1), 0.1);
    EXPECT_NEAR(passes[0].tca, 1000, 0.5);
}

}  // namespace
