// The bridge's pointing on its own: the equivalent positions of a target,
// which of them it takes within a pass and at the start of one, recorded
// passes replayed against rotors of several ranges and judged against the
// best plan that knows the whole pass, offsets, the deadband, and what a
// client is told (positions, limits).
#include "pointing.h"
#include "results.h"
#include "passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace rotorctl;
using support::AzEl;

namespace {

RotorRanges rotor(double az_min, double az_max, double el_min = 0, double el_max = 90) {
    RotorRanges r;
    r.az = {az_min, az_max};
    r.el = {el_min, el_max};
    return r;
}

PointingOptions with(bool flip, double az_offset = 0, double el_offset = 0, double deadband = 0) {
    PointingOptions o;
    o.flip = flip;
    o.az_offset = az_offset;
    o.el_offset = el_offset;
    o.deadband = deadband;
    return o;
}

Pointing started(const RotorRanges &r, const PointingOptions &o = {}) {
    Pointing p(o);
    p.set_ranges(r);
    return p;
}

// The equivalent positions worked out the long way: every turn from -3 to
// 3 on both sides of the zenith, kept where the rotors reach them.
std::vector<AzEl> reachable(const RotorRanges &r, const PointingOptions &o, double az, double el) {
    std::vector<AzEl> out;
    for (int side = 0; side < (o.flip ? 2 : 1); ++side) {
        if (!o.flip && el > 90 + 1e-9) continue;  // past the zenith
        const double e = (side ? 180 - el : el) + o.el_offset;
        if (e < r.el.min - 1e-9 || e > r.el.max + 1e-9) continue;
        for (int k = -3; k <= 3; ++k) {
            const double a = az + (side ? 180 : 0) + 360.0 * k + o.az_offset;
            if (a >= r.az.min - 1e-9 && a <= r.az.max + 1e-9) out.push_back({a, e});
        }
    }
    return out;
}

// a and b look the same way: whole turns apart, or over the zenith.
bool same_direction(const AzEl &a, const AzEl &b) {
    const auto turns_apart = [](double x, double y) {
        const double d = std::fmod(std::fabs(x - y), 360.0);
        return d < 1e-6 || d > 360 - 1e-6;
    };
    return (turns_apart(a.az, b.az) && std::fabs(a.el - b.el) < 1e-6) ||
           (turns_apart(a.az, b.az + 180) && std::fabs(a.el - (180 - b.el)) < 1e-6);
}

std::string text(const AzEl &p) {
    char s[48];
    std::snprintf(s, sizeof s, "(%.3f, %.3f)", p.az, p.el);
    return s;
}

std::vector<AzEl> load(const char *name) {
    const auto pass = support::read_pass(std::string(PASSES_DIR) + "/" + name + ".csv");
    EXPECT_GT(pass.size(), 100u) << name;
    return pass;
}

const char *const kPasses[] = {"low-no-crossing", "low-north-anticlockwise", "low-north-clockwise",
                               "mid-north-clockwise", "near-overhead"};
// Exact pointing cannot follow this one past the zenith: its figures are
// printed, not judged.
const std::string kKeyhole = "near-overhead";

}  // namespace

// ---- equivalent positions ------------------------------------------------------

TEST(Pointing, CandidatesAreTheTurnsAndTheFarSideTheRangesHold) {
    const struct {
        RotorRanges r;
        PointingOptions o;
        double az, el;
        std::vector<AzEl> want;
    } cases[] = {
        {rotor(0, 360), {}, 10, 20, {{10, 20}}},
        {rotor(0, 360), {}, 0, 20, {{0, 20}, {360, 20}}},
        {rotor(0, 360), {}, -90, 20, {{270, 20}}},
        {rotor(0, 450), {}, 10, 20, {{10, 20}, {370, 20}}},
        {rotor(0, 450), {}, 100, 20, {{100, 20}}},
        {rotor(-180, 540), {}, 270, 5, {{-90, 5}, {270, 5}}},
        {rotor(-180, 180), {}, 180, 5, {{-180, 5}, {180, 5}}},
        {rotor(0, 360), {}, 10, 95, {}},  // no elevation rotor reaches it
        {rotor(0, 180), {}, 270, 30, {}},
        // Over the zenith only where the elevation range reaches 180 - el.
        {rotor(0, 360, 0, 180), with(true), 10, 20, {{10, 20}, {190, 160}}},
        {rotor(0, 360, 0, 90), with(true), 10, 20, {{10, 20}}},
        {rotor(0, 360, 0, 90), with(true), 10, 95, {{190, 85}}},
        {rotor(0, 180, 0, 180), with(true), 270, 30, {{90, 150}}},
        {rotor(0, 180, 0, 180), with(false), 270, 30, {}},
        // Past the zenith without flip: refused, though the rotor reaches it.
        {rotor(0, 360, 0, 180), {}, 200, 170, {}},
        {rotor(0, 360, 0, 180), with(false, 0, -2), 10, 91, {}},
        {rotor(0, 360, 0, 180), with(true), 200, 170, {{20, 10}, {200, 170}}},
        {rotor(-180, 540, 0, 180), with(true), 0, 45, {{0, 45}, {360, 45}, {-180, 135}, {180, 135}, {540, 135}}},
        // Offsets: what the rotors read when the antenna looks there.
        {rotor(0, 360), with(false, 10, -2), 355, 20, {{5, 18}}},
        {rotor(0, 360, 0, 180), with(true, 10, 2), 10, 20, {{20, 22}, {200, 162}}},
        {rotor(0, 360), with(false, 0, 5), 10, 88, {}},
        {rotor(0, 360), with(false, 0, 5), 10, -3, {{10, 2}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(text({c.az, c.el}) + " on " + std::to_string(c.r.az.min) + ".." +
                     std::to_string(c.r.az.max) + " / " + std::to_string(c.r.el.max) +
                     (c.o.flip ? " flip" : ""));
        const Candidates got = candidates_for(c.r, c.o, c.az, c.el);
        std::vector<AzEl> g;
        for (std::size_t i = 0; i < got.count; ++i) g.push_back({got.at[i].az, got.at[i].el});
        const auto order = [](const AzEl &a, const AzEl &b) { return a.az != b.az ? a.az < b.az : a.el < b.el; };
        std::vector<AzEl> want = c.want;
        std::sort(g.begin(), g.end(), order);
        std::sort(want.begin(), want.end(), order);
        ASSERT_EQ(g.size(), want.size());
        for (std::size_t i = 0; i < g.size(); ++i) {
            EXPECT_NEAR(g[i].az, want[i].az, 1e-9);
            EXPECT_NEAR(g[i].el, want[i].el, 1e-9);
        }
        Pointing p = started(c.r, c.o);
        const Aim a = p.target(c.az, c.el);
        if (want.empty()) {
            EXPECT_EQ(a.kind, Aim::Refuse);
            EXPECT_EQ(a.refusal, Outcome::OutOfRange);
        } else {
            EXPECT_EQ(a.kind, Aim::Send);
        }
    }
}

TEST(Pointing, AnAxisWithoutARotorIsNeitherCheckedNorNeeded) {
    RotorRanges az_only = rotor(0, 450);
    az_only.has_el = false;
    Pointing p = started(az_only, with(true));
    Aim a = p.target(10, 145);
    ASSERT_EQ(a.kind, Aim::Send);
    EXPECT_EQ(a.az, 10);
    EXPECT_EQ(candidates_for(az_only, with(true), 10, 145).count, 2u);  // no far side

    RotorRanges el_only = rotor(0, 0, 0, 180);
    el_only.has_az = false;
    p = started(el_only);
    a = p.target(500, 30);
    ASSERT_EQ(a.kind, Aim::Send);
    EXPECT_EQ(a.el, 30);
    EXPECT_EQ(p.target(500, 190).refusal, Outcome::OutOfRange);

    RotorRanges none = rotor(0, 360);
    none.has_az = none.has_el = false;
    p = started(none);
    EXPECT_EQ(p.target(10, 10).refusal, Outcome::NoRotor);
}

TEST(Pointing, NothingIsSentBeforeTheRangesAreKnown) {
    Pointing p;
    const Aim a = p.target(10, 10);
    EXPECT_EQ(a.kind, Aim::Refuse);
    EXPECT_EQ(a.refusal, Outcome::LinkDown);
    EXPECT_EQ(p.park(0, 0).refusal, Outcome::LinkDown);
    p.set_ranges(rotor(0, 360));
    EXPECT_EQ(p.target(10, 10).kind, Aim::Send);
}

// ---- the choice --------------------------------------------------------------

namespace {

struct Step {
    enum Kind { Target, Stop, Park, NewClient, Position } kind = Target;
    double az = 0, el = 0;
};

// The azimuth commanded for each target step (NaN: none sent).
std::vector<double> run(Pointing &p, const std::vector<Step> &steps) {
    std::vector<double> out;
    for (const Step &s : steps) {
        switch (s.kind) {
        case Step::Target: {
            const Aim a = p.target(s.az, s.el);
            out.push_back(a.kind == Aim::Send ? a.az : NAN);
            break;
        }
        case Step::Stop: p.stop(); break;
        case Step::Park: p.park(s.az, s.el); break;
        case Step::NewClient: p.new_client(); break;
        case Step::Position: p.position(s.az, s.el); break;
        }
    }
    return out;
}

Step t(double az, double el = 20) { return {Step::Target, az, el}; }
const Step kStop{Step::Stop};
const Step kNewClient{Step::NewClient};

}  // namespace

TEST(Pointing, ChoosesByTheRulesOfAPass) {
    const RotorRanges r450 = rotor(0, 450), r720 = rotor(-180, 540);
    const struct {
        const char *what;
        RotorRanges r;
        std::vector<Step> steps;
        std::vector<double> want;
    } cases[] = {
        {"first target as given, then the most room clockwise", r450, {t(5), t(6), t(7)}, {5, 6, 7}},
        {"the most room anticlockwise, chosen as the direction shows", r450, {t(5), t(4), t(3)}, {5, 364, 363}},
        {"first target near where the rotors are", r450,
         {{Step::Position, 300, 0}, t(5, 30), t(5, 30)}, {365, 365}},
        {"within a pass, nearest the last command across north", r450,
         {t(350), t(351), t(355), t(359), t(3), t(10)}, {350, 351, 355, 359, 363, 370}},
        {"within a pass, an end stop unwinds once", r450,
         {t(85), t(84), t(85), t(89), t(91), t(92)}, {85, 444, 445, 449, 91, 92}},
        {"a jump of the target is a new start", r450,
         {t(340), t(341), t(60), t(89)}, {340, 341, 60, 89}},
        {"a step that loses the satellite anyway unwinds", r450,
         {t(120), t(119), t(100), t(50), t(45)}, {120, 119, 100, 410, 405}},
        {"a stop starts a new pass", r450,
         {t(5), t(4), t(3), kStop, t(3), t(4), t(5)}, {5, 364, 363, 363, 4, 5}},
        {"a new client starts a new pass", r450,
         {t(5), t(4), kNewClient, t(4), t(5)}, {5, 364, 364, 5}},
        {"a park starts a new pass", r450,
         {t(5), t(4), {Step::Park, 180, 0}, t(4), t(5)}, {5, 364, 4, 5}},
        {"a target that stands still starts a new pass", r450,
         {t(5), t(4), t(4), t(5), t(6)}, {5, 364, 364, 5, 6}},
        {"a direction known only once the target moves", r450,
         {t(5), t(5, 21), t(5, 22), t(4, 23)}, {5, 5, 5, 364}},
        // Below the horizon the satellite has set: the rotors stay until
        // the next pass rises, and that one chooses again.
        {"no swing below the horizon, a new choice at the rise", r450,
         {t(350, 3), t(351, 2), t(359, 1), t(4, 0), t(5, 0), t(6, 0), t(7, 1), t(8, 2), t(9, 3)},
         {350, 351, 359, 364, 365, 366, 7, 8, 9}},
        {"a rise that does not move yet waits for the direction", r450,
         {t(12), t(11), t(10, 0), t(10, 1), t(10, 2), t(11, 3)},
         {12, 371, 370, 370, 370, 11}},
        // Of the turns with room for a whole pass (half a turn) that way,
        // the nearest: no swing the pass does not need.
        {"widest range: room enough where it is", r720,
         {t(100), t(99), t(98)}, {100, 99, 98}},
        {"widest range: the turn that has the room", r720,
         {t(-100), t(-101), t(-102)}, {-100, 259, 258}},
        {"room enough clockwise too", r720, {t(300), t(301)}, {300, 301}},
        {"not room enough clockwise", r720, {t(400), t(401)}, {400, 41}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Pointing p = started(c.r);
        const std::vector<double> got = run(p, c.steps);
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-9) << "target " << i;
    }
    // Over the zenith only when the plain turn has not the room.
    Pointing p = started(rotor(0, 360, 0, 180), with(true));
    EXPECT_EQ(run(p, {t(10), t(11), kStop, t(11), t(10), t(9)}),
              (std::vector<double>{10, 11, 11, 190, 189}));
}

// A target on its own (a click, a preset, a one-off) goes the nearest way
// inside the range, whether the rotors stand there after a command of the
// same client, of another one, or as read; equally near, the one nearer
// the middle of the range. Only small steps show motion.
TEST(Pointing, ASingleTargetGoesTheNearestWay) {
    const RotorRanges r360 = rotor(0, 360), r450 = rotor(0, 450), r180 = rotor(-180, 180),
                      r720 = rotor(-180, 540);
    const struct {
        RotorRanges r;
        double from, to, want;
    } cases[] = {
        {r360, 10, 350, 350},   {r360, 300, 0, 360},   {r360, 100, 0, 0},
        {r450, 10, 350, 350},   {r450, 400, 60, 420},  {r450, 100, 60, 60},  {r450, 300, 30, 390},
        {r450, 60, 420, 60},    {r180, 160, 180, 180}, {r180, -160, 180, -180}, {r180, 90, 300, -60},
        {r720, 10, 350, -10},   {r720, 90, 300, -60},  {r720, 350, 10, 370}, {r720, 500, 100, 460},
        {r720, -100, 200, -160},
            // Ties: the middle of the range (180 on -180..540) has more room both ways.
        {r720, 0, 180, 180},    {r720, 360, 0, 360},
    };
    for (const auto &c : cases) {
        enum From { SameClient, OtherClient, Read };
        for (const From from : {SameClient, OtherClient, Read}) {
            SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + " on " +
                         std::to_string(c.r.az.min) + ".." + std::to_string(c.r.az.max) + ", from " +
                         std::to_string(from));
            Pointing p = started(c.r);
            if (from == Read) {
                p.position(c.from, 20);
            } else {
                // Sent there by a click of their own.
                p.position(c.from + 60, 20);
                ASSERT_EQ(p.target(c.from, 20).kind, Aim::Send);
                if (from == OtherClient) p.new_client();
            }
            const Aim a = p.target(c.to, 20);
            ASSERT_EQ(a.kind, Aim::Send);
            EXPECT_NEAR(a.az, c.want, 1e-9);
        }
    }
    // Single targets one after the other, each the nearest way; then a
    // pass begun by one still takes the turn with room once it moves.
    Pointing p = started(r720);
    p.position(10, 0);
    EXPECT_EQ(run(p, {t(350), t(90), t(300), t(180), t(200)}), (std::vector<double>{-10, 90, -60, -180, -160}));
    p = started(rotor(0, 450));
    EXPECT_EQ(run(p, {t(100), t(30), t(29), t(28)}), (std::vector<double>{100, 30, 389, 388}));
}

// The park position is the rotors' own angles (less the offsets), reached
// exactly from anywhere: no other turn, no flip, so a park unwinds.
TEST(Pointing, AParkGoesToItsOwnAnglesExactly) {
    const struct {
        RotorRanges r;
        PointingOptions o;
        double from, park_az, park_el, want_az, want_el;
    } cases[] = {
        {rotor(0, 360), {}, 10, 360, 0, 360, 0},
        {rotor(0, 450), {}, 10, 400, 5, 400, 5},
        {rotor(0, 450), {}, 400, 40, 5, 40, 5},
        {rotor(-180, 180), {}, 170, -180, 0, -180, 0},
        {rotor(-180, 540), {}, 10, 500, 10, 500, 10},
        {rotor(-180, 540), {}, 300, -90, 0, -90, 0},
        {rotor(-180, 540, 0, 180), with(true), 10, 180, 170, 180, 170},  // not its far side, (0, 10)
        {rotor(0, 450), with(false, 10, -2), 100, 390, 2, 400, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(text({c.park_az, c.park_el}) + " on " + std::to_string(c.r.az.min) + ".." +
                     std::to_string(c.r.az.max));
        Pointing p = started(c.r, c.o);
        ASSERT_EQ(p.target(c.from - c.o.az_offset, 20).kind, Aim::Send);
        const Aim a = p.park(c.park_az, c.park_el);
        ASSERT_EQ(a.kind, Aim::Send);
        EXPECT_EQ(a.az, c.want_az);
        EXPECT_EQ(a.el, c.want_el);
    }
    // Outside the range read: refused until a range holds it.
    Pointing p = started(rotor(0, 360));
    EXPECT_FALSE(p.reaches_park(400, 0));
    EXPECT_EQ(p.park(400, 0).refusal, Outcome::OutOfRange);
    EXPECT_EQ(p.park(10, -5).refusal, Outcome::OutOfRange);
    p.set_ranges(rotor(0, 450));
    EXPECT_TRUE(p.reaches_park(400, 0));
    EXPECT_EQ(p.park(400, 0).az, 400);
}

TEST(Pointing, PositionsAfterTheFirstCommandChangeNothing) {
    // The same targets with positions from a fast rotor, a slow one and
    // none at all: a replay at any speed gives the same commands.
    const std::vector<AzEl> pass = load("mid-north-clockwise");
    const RotorRanges r = rotor(-180, 540, 0, 180);
    std::vector<std::vector<AzEl>> runs;
    for (int lag : {0, 1, 7, 60}) {
        Pointing p = started(r, with(true));
        p.new_client();
        std::vector<AzEl> sent;
        for (std::size_t i = 0; i < pass.size(); ++i) {
            if (lag && i > 0 && i % static_cast<std::size_t>(lag) == 0) {
                const AzEl &behind = sent[i - std::min<std::size_t>(i, static_cast<std::size_t>(lag))];
                p.position(behind.az - 3, behind.el + 1);
            }
            const Aim a = p.target(pass[i].az, pass[i].el);
            sent.push_back({a.az, a.el});
        }
        runs.push_back(sent);
    }
    for (std::size_t k = 1; k < runs.size(); ++k)
        for (std::size_t i = 1; i < pass.size(); ++i) {
            ASSERT_EQ(runs[k][i].az, runs[0][i].az) << "run " << k << " target " << i;
            ASSERT_EQ(runs[k][i].el, runs[0][i].el) << "run " << k << " target " << i;
        }
}

// ---- recorded passes -------------------------------------------------------------

namespace {

struct PassRotor {
    double az_min, az_max, el_max;
    bool flip;
};

std::string name(const PassRotor &r) {
    char s[64];
    std::snprintf(s, sizeof s, "%.0f..%.0f/0..%.0f%s", r.az_min, r.az_max, r.el_max,
                  r.flip ? " flip" : "");
    return s;
}

}  // namespace

TEST(Pointing, PassesNeedNoMoreLargeStepsThanTheBestPlan) {
    std::vector<PassRotor> rotors;
    for (const auto &az : {std::pair{0.0, 360.0}, {0.0, 450.0}, {-180.0, 180.0}, {-180.0, 540.0}})
        for (const auto &el : {std::pair{90.0, false}, {180.0, false}, {180.0, true}, {90.0, true}})
            rotors.push_back({az.first, az.second, el.first, el.second});
    int judged = 0;
    for (const char *file : kPasses) {
        const std::vector<AzEl> pass = load(file);
        const std::size_t from = support::judged_from(pass);
        for (const PassRotor &pr : rotors) {
            SCOPED_TRACE(std::string(file) + " on " + name(pr));
            const RotorRanges r = rotor(pr.az_min, pr.az_max, 0, pr.el_max);
            const PointingOptions o = with(pr.flip);
            Pointing p = started(r, o);
            p.position(0, 0);
            p.new_client();
            std::vector<AzEl> sent;
            std::vector<std::vector<AzEl>> choices;
            for (const AzEl &target : pass) {
                choices.push_back(reachable(r, o, target.az, target.el));
                const Aim a = p.target(target.az, target.el);
                ASSERT_EQ(a.kind, Aim::Send) << text(target);
                const AzEl cmd{a.az, a.el};
                // Points where the tracker asked, inside the ranges, and a
                // client reading it back sees its own target.
                ASSERT_TRUE(same_direction(cmd, target)) << text(cmd) << " for " << text(target);
                ASSERT_TRUE(r.az.holds(cmd.az) && r.el.holds(cmd.el)) << text(cmd);
                AzEl seen;
                p.client_position(cmd.az, cmd.el, seen.az, seen.el);
                ASSERT_TRUE(same_direction(seen, target) && std::fabs(seen.el - target.el) < 1e-6)
                    << text(seen) << " for " << text(target);
                sent.push_back(cmd);
            }
            const std::vector<AzEl> best = support::best_plan(choices, from);
            ASSERT_EQ(best.size(), pass.size());
            const int ours = support::large_steps(sent, from), fewest = support::large_steps(best, from);
            if (file == kKeyhole) {
                std::printf("%s on %s: %d large steps, best plan %d\n", file, name(pr).c_str(), ours,
                            fewest);
                continue;
            }
            EXPECT_LE(ours, fewest);
            ++judged;
        }
    }
    EXPECT_EQ(judged, 64);
}

TEST(Pointing, TheBestPlanUnwindsWhereItCostsLeast) {
    // A check of the yardstick itself: the unwind goes with the step that
    // is large anyway, and the first two targets are free.
    const std::vector<std::vector<AzEl>> choices = {
        {{0, 0}}, {{200, 0}}, {{201, 0}}, {{230, 0}, {-130, 0}}, {{-125, 0}, {235, 0}}, {{-120, 0}}};
    const std::vector<AzEl> plan = support::best_plan(choices, 2);
    ASSERT_EQ(plan.size(), choices.size());
    EXPECT_EQ(support::large_steps(plan, 2), 1);
    EXPECT_EQ(plan[3].az, -130);
    EXPECT_EQ(support::large_steps(plan, 1), 2);
}

// ---- offsets and deadband ----------------------------------------------------------

TEST(Pointing, OffsetsAreAddedToTargetsAndTakenOffWhatAClientSees) {
    Pointing p = started(rotor(0, 450, 0, 90), with(false, 10, -2));
    Aim a = p.target(100, 30);
    ASSERT_EQ(a.kind, Aim::Send);
    EXPECT_EQ(a.az, 110);
    EXPECT_EQ(a.el, 28);
    double az, el;
    p.client_position(110, 28, az, el);
    EXPECT_EQ(az, 100);
    EXPECT_EQ(el, 30);
    const RotatorLimits l = p.limits();
    EXPECT_EQ(l.az.min, -10);
    EXPECT_EQ(l.az.max, 440);
    EXPECT_EQ(l.el.min, 2);
    EXPECT_EQ(l.el.max, 90) << "the rotor reaches 92 only past the zenith";
    // The rotor would read 89, but the antenna would look past the zenith.
    EXPECT_EQ(p.target(100, 91).refusal, Outcome::OutOfRange);
    EXPECT_EQ(p.target(100, 90).kind, Aim::Send);
    EXPECT_EQ(p.target(100, 1).refusal, Outcome::OutOfRange);

    // Over the zenith the offsets still say what the rotors read.
    p = started(rotor(0, 360, 0, 180), with(true, 10, 2));
    p.client_position(200, 162, az, el);
    EXPECT_NEAR(az, 10, 1e-9);
    EXPECT_NEAR(el, 20, 1e-9);
}

TEST(Pointing, TheDeadbandSkipsWhatIsCloseToTheLastTargetSent) {
    const RotorRanges r = rotor(0, 360);
    const struct {
        const char *what;
        double deadband;
        std::vector<Step> steps;
        std::vector<Aim::Kind> want;
    } cases[] = {
        {"within it on both axes", 1, {t(100, 30), t(100.5, 30.5), t(100.9, 29.1), t(101.2, 30), t(101.2, 31.3)},
         {Aim::Send, Aim::Skip, Aim::Skip, Aim::Send, Aim::Send}},
        {"measured across north", 1, {t(359.8, 10), t(0.3, 10), t(1, 10)}, {Aim::Send, Aim::Skip, Aim::Send}},
        {"a stop clears it", 1, {t(100, 30), kStop, t(100, 30)}, {Aim::Send, Aim::Send}},
        {"a park clears it", 1, {t(100, 30), {Step::Park, 0, 0}, t(100, 30)}, {Aim::Send, Aim::Send}},
        {"a new client does not", 1, {t(100, 30), kNewClient, t(100, 30)}, {Aim::Send, Aim::Skip}},
        {"off by default: even the same target is sent", 0, {t(100, 30), t(100, 30)}, {Aim::Send, Aim::Send}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Pointing p = started(r, with(false, 0, 0, c.deadband));
        std::vector<Aim::Kind> got;
        for (const Step &s : c.steps) {
            if (s.kind == Step::Target)
                got.push_back(p.target(s.az, s.el).kind);
            else
                run(p, {s});
        }
        EXPECT_EQ(got, c.want);
    }
    // A connect clears it too: the controller may have lost its target.
    Pointing p = started(r, with(false, 0, 0, 1));
    EXPECT_EQ(p.target(100, 30).kind, Aim::Send);
    p.set_ranges(r);
    EXPECT_EQ(p.target(100, 30).kind, Aim::Send);
}

TEST(Pointing, AnAxisLeftOutKeepsTheLastTarget) {
    Pointing p = started(rotor(0, 360));
    EXPECT_EQ(p.target(NAN, 10).refusal, Outcome::Invalid);  // nothing to keep yet
    p.position(50, 5);
    Aim a = p.target(NAN, 10);
    ASSERT_EQ(a.kind, Aim::Send);
    EXPECT_EQ(a.az, 50);
    a = p.target(100, 30);
    a = p.target(NAN, 40);
    EXPECT_EQ(a.az, 100);
    EXPECT_EQ(a.el, 40);
    a = p.target(120, NAN);
    EXPECT_EQ(a.az, 120);
    EXPECT_EQ(a.el, 40);
    double az, el;
    ASSERT_TRUE(p.last_target(az, el));
    EXPECT_EQ(az, 120);
    EXPECT_EQ(el, 40);
}

TEST(Pointing, ARangeThatChangesStartsANewPass) {
    Pointing p = started(rotor(0, 450));
    EXPECT_EQ(run(p, {t(5), t(4), t(3)}), (std::vector<double>{5, 364, 363}));
    p.set_ranges(rotor(0, 450));  // the same again: the pass goes on
    EXPECT_EQ(run(p, {t(4), t(5)}), (std::vector<double>{364, 365}));
    p.set_ranges(rotor(-180, 540));
    EXPECT_EQ(run(p, {t(6), t(7)}), (std::vector<double>{366, 7}));
    p.set_ranges(rotor(0, 360));  // the last command is out of range now
    EXPECT_EQ(run(p, {t(8)}), (std::vector<double>{8}));
}

// ---- what a client is told -------------------------------------------------------

TEST(Pointing, LimitsSayWhatAClientMaySend) {
    const struct {
        RotorRanges r;
        PointingOptions o;
        RotatorLimits want;
    } cases[] = {
        {rotor(0, 360), {}, {0, 360, 0, 90}},
        {rotor(-180, 540, -5, 185), {}, {-180, 540, -5, 90}},  // past the zenith only with flip
        {rotor(0, 450), with(false, 10, -2), {-10, 440, 2, 90}},
        {rotor(0, 180, 0, 180), with(true), {0, 360, 0, 180}},
        {rotor(0, 360, 0, 90), with(true), {0, 360, 0, 180}},
        {rotor(0, 90, 0, 180), with(true), {0, 270, 0, 180}},  // two arcs, not the circle
        {rotor(0, 180, 10, 170), with(true, 0, 5), {0, 360, 5, 175}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.r.az.min) + ".." + std::to_string(c.r.az.max) + " / " +
                     std::to_string(c.r.el.min) + ".." + std::to_string(c.r.el.max) +
                     (c.o.flip ? " flip" : ""));
        const RotatorLimits l = started(c.r, c.o).limits();
        EXPECT_EQ(l.az.min, c.want.az.min);
        EXPECT_EQ(l.az.max, c.want.az.max);
        EXPECT_EQ(l.el.min, c.want.el.min);
        EXPECT_EQ(l.el.max, c.want.el.max);
    }
}

TEST(Pointing, AClientCheckingTheLimitsRefusesNothingTheStationTakes) {
    const struct {
        RotorRanges r;
        PointingOptions o;
    } cases[] = {
        {rotor(0, 360), {}},
        {rotor(0, 450, 0, 180), with(true, 7, 3)},
        {rotor(-180, 180, 0, 180), with(true)},
        {rotor(0, 180, 0, 180), with(true, 0, -4)},
        {rotor(0, 270, 0, 90), with(true, -20, 0)},
        {rotor(30, 200, 5, 120), with(true, 0, 2)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.r.az.min) + ".." + std::to_string(c.r.az.max) + " / " +
                     std::to_string(c.r.el.max) + (c.o.flip ? " flip" : ""));
        Pointing p = started(c.r, c.o);
        const RotatorLimits l = p.limits();
        for (double az = 0; az < 360; az += 7.5) {
            for (double el = -10; el <= 180; el += 2.5) {
                if (p.target(az, el).kind == Aim::Refuse) continue;
                const double in_box = az - 360.0 * std::floor((az - l.az.min) / 360.0);
                EXPECT_TRUE(in_box <= l.az.max + 1e-9 && el >= l.el.min - 1e-9 && el <= l.el.max + 1e-9)
                    << text({az, el}) << " is taken but outside " << l.az.min << ".." << l.az.max << " / "
                    << l.el.min << ".." << l.el.max;
            }
        }
    }
}

TEST(Pointing, ARotorPastTheZenithIsToldAsTheWayItLooks) {
    const struct {
        RotorRanges r;
        PointingOptions o;
        AzEl rotor_at, seen;
    } cases[] = {
        {rotor(0, 360, 0, 180), with(true), {190, 160}, {10, 20}},
        {rotor(0, 360, 0, 180), with(true), {10, 160}, {190, 20}},
        {rotor(-180, 180, 0, 180), with(true), {170, 100}, {-10, 80}},
        {rotor(0, 360, 0, 180), with(false), {190, 160}, {10, 20}},  // the same without flip
        {rotor(-180, 180, 0, 180), with(false), {170, 100}, {-10, 80}},
        {rotor(0, 450, 0, 180), with(true), {400, 30}, {400, 30}},     // turns stay as read
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(text(c.rotor_at));
        const Pointing p = started(c.r, c.o);
        AzEl seen;
        p.client_position(c.rotor_at.az, c.rotor_at.el, seen.az, seen.el);
        EXPECT_NEAR(seen.az, c.seen.az, 1e-9);
        EXPECT_NEAR(seen.el, c.seen.el, 1e-9);
    }
}
