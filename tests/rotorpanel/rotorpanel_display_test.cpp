// The console program without a usable display: one line on stderr saying
// so, nothing on stdout, exit status 1 (not Qt's abort). With a platform
// that works it starts and keeps running.
#include "support/process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Sets or clears environment variables for the children started while it
// lives; the old values come back at its end.
class EnvSet {
public:
    void Set(const char *name, const char *value)
    {
        const char *old = getenv(name);
        saved_.push_back({name, old ? std::string(old) : std::string(), old != nullptr});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvSet()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->had)
                setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv(it->name.c_str());
        }
    }

private:
    struct Saved {
        std::string name, value;
        bool had;
    };
    std::vector<Saved> saved_;
};

// An X display number with no server behind it (no socket of that number).
std::string UnusedDisplay()
{
    for (int n = 9000 + static_cast<int>(getpid() % 500);; ++n) {
        struct stat st{};
        if (stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) != 0)
            return ":" + std::to_string(n);
    }
}

struct NoDisplayCase {
    const char *name;
    const char *platform;  // QT_QPA_PLATFORM, nullptr: unset (Qt's own choice)
    bool unused_display;   // DISPLAY names a display with no server; else unset
};

void PrintTo(const NoDisplayCase &c, std::ostream *os) { *os << c.name; }

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplay, SaysSoInOneLineAndExitsWithStatus1)
{
    const NoDisplayCase &c = GetParam();
    EnvSet env;
    env.Set("QT_QPA_PLATFORM", c.platform);
    const std::string display = UnusedDisplay();
    env.Set("DISPLAY", c.unused_display ? display.c_str() : nullptr);
    env.Set("WAYLAND_DISPLAY", nullptr);
    env.Set("QT_DEBUG_PLUGINS", nullptr);

    const support::RunResult r = support::run({ROTORPANEL_EXE}, 20000);
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "more than one line:\n" << r.err;
    EXPECT_EQ(r.err.rfind("rotorpanel: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("display"), std::string::npos) << r.err;
    if (c.unused_display) {
        EXPECT_NE(r.err.find(display), std::string::npos) << "the display is not named: " << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Console, NoDisplay,
    ::testing::Values(NoDisplayCase{"NothingSet", nullptr, false},
                      NoDisplayCase{"XcbWithoutDisplay", "xcb", false},
                      NoDisplayCase{"XcbWithNoServer", "xcb", true},
                      NoDisplayCase{"DefaultWithNoServer", nullptr, true},
                      NoDisplayCase{"MissingPlugin", "no-such-platform", false}),
    [](const ::testing::TestParamInfo<NoDisplayCase> &param) { return std::string(param.param.name); });

// The control: with a platform that works, the console is up a second
// later, still running, and has said nothing.
TEST(Display, OffscreenConsoleKeepsRunning)
{
    EnvSet env;
    env.Set("QT_QPA_PLATFORM", "offscreen");
    env.Set("DISPLAY", nullptr);
    support::ChildProcess console({ROTORPANEL_EXE});
    usleep(1000 * 1000);
    EXPECT_TRUE(console.alive()) << console.err_text();
    console.stop(SIGTERM);
    EXPECT_EQ(console.err_text().find("rotorpanel: "), std::string::npos) << console.err_text();
}

} // namespace
