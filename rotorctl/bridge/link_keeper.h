// The controller link as the bridge keeps it: opened, logged on and its
// rotor layout read in a background thread, reopened after a failure with a
// bounded back-off, and read now and then while nobody uses it, so a dead
// link is found before a request needs it. Requests run on the serving
// thread; all library calls go through the one Rotorlink, which keeps them
// from overlapping.
#ifndef ROTORCTL_LINK_KEEPER_H
#define ROTORCTL_LINK_KEEPER_H

#include "link_calls.h"
#include "results.h"
#include "station.h"
#include "tracking.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <sys/types.h>
#include <time.h>

namespace rotorctl {

class LinkKeeper {
public:
    LinkKeeper(Rotorlink &link, const LinkSpec &spec, const azel_app_id &id);

    // Looked at while a set waits for the link being reopened: true ends
    // the wait (the bridge is stopping).
    void set_interrupted(std::function<bool()> interrupted);
    void start();
    // Stops the reconnect thread, logs out when a logon was ever sent (its
    // reply may have been spoiled while the controller took it) and closes
    // the link; a logout it cannot make costs one line.
    void shutdown();
    // Clients are connected: the idle link is read once a second, not
    // every five.
    void watch(bool clients);
    // told(false) after every position read, told(true) after the link
    // went up or down, on the thread that found it. Set before start().
    void on_change(std::function<void(bool link)> told);
    // How closely the idle link follows a rotor that moves, or was just
    // sent a target: not at all, once a second (a record of the motion), or
    // 8 times a second (and once a second while still: a page shows it).
    // The first reading at the new pace comes a period after the call.
    enum class Follow { None, Motion, Closely };
    void follow(Follow how);

    Outcome read_position(double &az, double &el);
    // Sets and stops wait for a link being reopened and are made once more
    // on a link found dead by them; logged on first when needed. The move
    // is the rotors' own angles, as the station planned them.
    Outcome move(const Move &m);
    Outcome stop();
    // What the link is now, for the station's info line.
    struct Standing {
        bool up = false;
        bool owned = false;  // logged on with our identifier
        std::uint8_t template_ = kTemplateAzEl;
    };
    Standing standing();
    // The layout read at the latest connect, when there has been a connect
    // since `seen` (which it then moves on): every connect reads it anew.
    bool new_connect(std::uint64_t &seen, Layout &layout);
    // What the last read found, without an exchange.
    StationStatus status();

    // What a serial port name leads to, so a reconnect can tell a stale
    // pseudo-terminal link from the device first opened.
    struct Device {
        dev_t rdev = 0;
        timespec changed{};  // a pty slave made anew at the same number has a new one
        bool pty = false;
        std::string path;
    };

private:
    using Clock = std::chrono::steady_clock;
    bool up();
    bool stopping();
    Layout layout();
    bool await_link();
    template <typename F>
    Outcome call(F f, bool waits);
    template <typename F>
    Outcome owned_call(F f);
    std::int32_t logon();
    void log_out(bool owned);
    std::int32_t ensure_logon();
    void lost(std::int32_t rc);
    void used();
    bool read_angles(float angles[2], Outcome &outcome, double &az, double &el);
    bool may_open(std::optional<Device> &now, std::string &why);
    // One attempt at the link, as connect_once made it.
    struct Attempt {
        std::int32_t rc = 0;       // AZEL_OK or the first failure
        Layout layout;             // read when rc is AZEL_OK
        const char *step = "";     // what failed
        std::string why;           // its text, when not the result code's
        bool logged_on = false;    // the logon succeeded
        bool refused = false;      // another identifier holds the controller
    };
    Attempt connect_once();
    std::int32_t read_ranges(Layout &out, const char *&step);
    void connected(const Layout &fresh, bool again, bool refused);
    void watch_idle_link(std::unique_lock<std::mutex> &lock);
    void run();

    Rotorlink &link_;
    const LinkSpec spec_;
    const azel_app_id id_;
    std::function<bool()> interrupted_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool up_ = false;     // open and its layout read: positions can be read
    bool owned_ = false;  // logged on with our identifier
    bool maybe_held_ = false;  // a logon was sent: the controller may hold it
    bool ever_up_ = false;
    std::uint64_t connects_ = 0;  // each one read the layout
    bool refusal_logged_ = false;    // said once that another identifier holds it
    bool bad_angles_logged_ = false;  // said once that the angles are no numbers
    bool clients_ = false;
    std::function<void(bool)> on_change_;
    Follow follow_ = Follow::None;
    Clock::time_point paced_{};  // follow_ last changed
    Clock::time_point last_set_{};    // the last target sent
    Clock::time_point last_used_{};   // the last exchange on the link
    Clock::time_point down_since_{};  // when the link was last lost
    std::optional<Device> first_device_;
    Layout layout_{kTemplateAzEl, {{-180, 540}, {0, 90}}};
    StationStatus status_;
    double previous_az_ = 0, previous_el_ = 0;
};

// What a serial port name leads to now (the name followed through links);
// nothing for a name that is no character device. On Windows nothing: a
// COM name is no link that can go stale.
std::optional<LinkKeeper::Device> device_at(const std::string &name);

}  // namespace rotorctl

#endif
