#include "link_keeper.h"

#include "host_name.h"
#include "log.h"
#include "results.h"
#include "sysio.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace rotorctl {

namespace {

std::string link_text(const LinkSpec &link) {
    if (link.kind == LinkSpec::Tcp)
        return sysio::endpoint_text({link.target, static_cast<std::uint16_t>(link.number)});
    return link.target + "@" + std::to_string(link.number);
}

bool is_link_failure(std::int32_t rc) { return rc == AZEL_SEND_FAILED || rc == AZEL_RECV_FAILED; }

}  // namespace

LinkKeeper::LinkKeeper(Rotorlink &link, const LinkSpec &spec, const azel_app_id &id)
    : link_(link), spec_(spec), id_(id) {}

void LinkKeeper::set_interrupted(std::function<bool()> interrupted) {
    interrupted_ = std::move(interrupted);
}

void LinkKeeper::start() {
    down_since_ = last_used_ = Clock::now();
    worker_ = std::thread([this] { run(); });
}

void LinkKeeper::shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
    bool held = false, owned = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held = maybe_held_;
        owned = owned_;
    }
    if (held) log_out(owned);
    link_.close();
}

// A controller carries out the logon it reads even when its reply is lost
// or spoiled on the way, so every logon sent is logged out of. A spoiled or
// lost reply is asked once more (on the link opened again when that
// failed), and a refusal then says the first was taken. One line either way.
void LinkKeeper::log_out(bool owned) {
    std::int32_t rc = link_.logout(id_);
    if (rc == AZEL_DEVICE_IN_USE) {
        // Not ours (another identifier's, or forgotten in a reset).
        if (owned) log_line("the controller held no logon of ours at the end: nothing to log out");
        return;
    }
    std::string why;
    if (rc != AZEL_OK) {
        if (is_link_failure(rc) || rc == AZEL_PORT_NOT_OPEN) {
            link_.close();
            std::optional<Device> device;
            const std::int32_t opened = may_open(device, why) ? link_.open(spec_) : AZEL_PORT_NOT_OPEN;
            if (opened != AZEL_OK && why.empty()) why = "opening the link again: " + result_message(opened);
        }
        if (why.empty()) {
            rc = link_.logout(id_);
            if (rc == AZEL_DEVICE_IN_USE) rc = AZEL_OK;
        }
    }
    if (rc == AZEL_OK)
        log_line("logged out");
    else
        log_line("could not log out (%s): the controller may still hold this bridge's identifier "
                 "(a logout with it, or a reset, frees it)",
                 why.empty() ? result_message(rc).c_str() : why.c_str());
}

void LinkKeeper::watch(bool clients) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (clients_ == clients) return;
        clients_ = clients;
    }
    wake_.notify_all();
}

void LinkKeeper::on_change(std::function<void(bool)> told) { on_change_ = std::move(told); }

void LinkKeeper::follow(Follow how) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (follow_ == how) return;
        follow_ = how;
        // Whoever asks reads the position at once itself; the link follows from there.
        paced_ = Clock::now();
    }
    wake_.notify_all();
}

Outcome LinkKeeper::read_position(double &az, double &el) {
    float angles[2] = {0, 0};
    Outcome outcome = Outcome::Done;
    read_angles(angles, outcome, az, el);
    return outcome;
}

// One get-all; a reading that is no number is a bad reply, said once per
// run of them. True when the link answered at all.
bool LinkKeeper::read_angles(float angles[2], Outcome &outcome, double &az, double &el) {
    outcome = call([&] { return link_.get_angles(angles); }, false);
    const bool finite = position_from(layout(), angles, az, el);
    if (outcome != Outcome::Done) return false;
    bool say = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!finite) {
            outcome = Outcome::BadReply;
            say = !bad_angles_logged_;
            bad_angles_logged_ = true;
        } else {
            bad_angles_logged_ = false;
            status_.moving = status_.position_known &&
                             (std::fabs(az - previous_az_) > 0.01 || std::fabs(el - previous_el_) > 0.01);
            previous_az_ = status_.az = az;
            previous_el_ = status_.el = el;
            status_.position_known = true;
        }
    }
    if (say)
        log_line("the controller reported an angle that is not a finite number (%g, %g); "
                 "positions get RPRT -8 until it reports numbers",
                 static_cast<double>(angles[0]), static_cast<double>(angles[1]));
    if (finite && on_change_) on_change_(false);
    return true;
}

Outcome LinkKeeper::move(const Move &m) {
    if (m.refusal != Outcome::Done) return m.refusal;
    const Outcome moved =
        m.kind == Move::One
            ? owned_call([&] { return link_.set_angle(id_, m.rotor, m.angle[0], false); })
            : owned_call([&] { return link_.set_angles(id_, m.angle[0], m.angle[1], false); });
    if (moved == Outcome::Done) {
        bool follows = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            last_set_ = Clock::now();
            follows = follow_ != Follow::None;
        }
        if (follows) wake_.notify_all();  // the idle watch follows the motion from now on
    }
    return moved;
}

Outcome LinkKeeper::stop() {
    return owned_call([&] { return link_.stop_all(id_); });
}

LinkKeeper::Standing LinkKeeper::standing() {
    std::lock_guard<std::mutex> lock(mutex_);
    return {up_, owned_, layout_.template_};
}

bool LinkKeeper::new_connect(std::uint64_t &seen, Layout &layout) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (seen == connects_) return false;
    seen = connects_;
    layout = layout_;
    return true;
}

StationStatus LinkKeeper::status() {
    std::lock_guard<std::mutex> lock(mutex_);
    StationStatus s = status_;
    s.link = up_ ? LinkState::Up : ever_up_ ? LinkState::Reconnecting : LinkState::Down;
    return s;
}

bool LinkKeeper::up() {
    std::lock_guard<std::mutex> lock(mutex_);
    return up_;
}

bool LinkKeeper::stopping() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}

Layout LinkKeeper::layout() {
    std::lock_guard<std::mutex> lock(mutex_);
    return layout_;
}

void LinkKeeper::used() {
    std::lock_guard<std::mutex> lock(mutex_);
    last_used_ = Clock::now();
}

// A link lost a moment ago is being reopened (at once, then every 0.25 s):
// wait for it, as long as the quick attempts and the one under way at
// their end take, or until the bridge stops. True when it is up.
bool LinkKeeper::await_link() {
    constexpr auto kReopenWait = std::chrono::milliseconds(1500);
    std::unique_lock<std::mutex> lock(mutex_);
    const auto deadline = down_since_ + kReopenWait;
    while (!up_ && !stopping_ && ever_up_ && Clock::now() < deadline) {
        wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return up_ || stopping_; });
        if (up_ || !interrupted_) continue;
        lock.unlock();
        const bool stop = interrupted_();
        lock.lock();
        if (stop) break;
    }
    return up_;
}

// Runs one library call when the link is up and turns its result into a
// station's outcome; a link failure hands the link to the reconnect thread.
// With waits, a call waits for a link being reopened, and one that finds
// the link dead is made again on the reopened one (sets and stops say
// where the rotors go, so making one twice does no harm).
template <typename F>
Outcome LinkKeeper::call(F f, bool waits) {
    for (int round = 0;; ++round) {
        if (!up() && !(waits && await_link())) return Outcome::LinkDown;
        const std::int32_t rc = f();
        used();
        if (rc == AZEL_OK) return Outcome::Done;
        bool failed = is_link_failure(rc);
        if (rc == AZEL_ERROR) {
            // Either the controller's error status or a failing link: a read of
            // the angles tells which.
            float probe[2];
            failed = link_.get_angles(probe) != AZEL_OK;
        }
        if (!failed) return outcome_of(rc);
        lost(rc);
        if (!waits || round > 0) return outcome_of(rc);
    }
}

// Every logon goes through here: from the moment it is sent the controller
// may hold it, whatever comes back.
std::int32_t LinkKeeper::logon() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        maybe_held_ = true;
    }
    return link_.logon(id_);
}

// Logs on when another identifier held the controller at connect time or
// at the last set: it may have let go since.
std::int32_t LinkKeeper::ensure_logon() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (owned_) return AZEL_OK;
    }
    const std::int32_t rc = logon();
    bool say = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (rc == AZEL_OK) {
            owned_ = true;
            refusal_logged_ = false;
        } else if (rc == AZEL_DEVICE_IN_USE) {
            say = !refusal_logged_;
            refusal_logged_ = true;
        }
    }
    if (rc == AZEL_OK)
        log_line("logged on: the controller is free");
    else if (say)
        log_line("another identifier holds the controller: sets get RPRT -9 until it logs out");
    return rc;
}

// A set command of ours. Refused as if another identifier held the
// controller, while we believe we hold it: the controller has forgotten the
// logon (reset or power-cycled behind a link that stayed up). Log on again
// and repeat the command once; an identifier that really took the
// controller meanwhile keeps it.
template <typename F>
Outcome LinkKeeper::owned_call(F f) {
    return call(
        [&] {
            std::int32_t rc = ensure_logon();
            if (rc != AZEL_OK) return rc;
            rc = f();
            if (rc != AZEL_DEVICE_IN_USE) return rc;
            const std::int32_t again = logon();
            if (again != AZEL_OK) {
                bool say = false;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    owned_ = false;
                    say = !refusal_logged_;
                    refusal_logged_ = true;
                }
                if (say)
                    log_line("the controller refused a set, and logging on again failed: %s",
                             result_message(again).c_str());
                return is_link_failure(again) ? again : rc;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                refusal_logged_ = false;
            }
            log_line("the controller had forgotten the logon (reset?): logged on again");
            return f();
        },
        true);
}

void LinkKeeper::lost(std::int32_t rc) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!up_) return;  // found by both threads: said once
        up_ = owned_ = false;
        down_since_ = Clock::now();
    }
    log_line("link lost: %s", result_message(rc).c_str());
    wake_.notify_all();
    if (on_change_) on_change_(true);
}

// A reconnect opens no other pseudo-terminal than the one first opened: a
// simulator killed hard leaves its link to a pty number the system then
// gives to someone's terminal. Other devices may change (USB adapters
// re-enumerate under a stable link).
bool LinkKeeper::may_open(std::optional<Device> &now, std::string &why) {
    if (spec_.kind != LinkSpec::Serial) return true;
    now = device_at(spec_.target);
    if (!first_device_ || !now || !now->pty) return true;
    const Device &first = *first_device_;
    if (now->rdev == first.rdev && now->changed.tv_sec == first.changed.tv_sec &&
        now->changed.tv_nsec == first.changed.tv_nsec)
        return true;
    why = spec_.target + " leads to " + now->path + ", not the pseudo-terminal first opened (" +
          first.path + "); not opening it";
    return false;
}

// One attempt: open, log on, read the layout. A stop is looked at between
// the steps, so it waits for one exchange, not the whole attempt; the
// result then does not matter.
LinkKeeper::Attempt LinkKeeper::connect_once() {
    Attempt a;
    link_.close();
    a.step = "opening the link";
    std::optional<Device> device;
    if (!may_open(device, a.why)) {
        a.rc = AZEL_PORT_NOT_OPEN;
        return a;
    }
    a.rc = link_.open(spec_);
    if (a.rc == AZEL_HOST_UNREACHABLE) a.why = unresolved_name(spec_);
    if (a.rc != AZEL_OK || stopping()) return a;
    if (!first_device_) first_device_ = device;
    a.step = "logging on";
    a.rc = logon();
    // Held by another identifier: what needs no logon (the layout, the
    // angles) is still read.
    a.refused = a.rc == AZEL_DEVICE_IN_USE;
    if (a.rc != AZEL_OK && !a.refused) return a;
    a.logged_on = !a.refused;
    if (stopping()) return a;
    a.step = "reading the configuration";
    azel_config config{};
    a.rc = link_.get_config(config);
    if (a.rc != AZEL_OK || stopping()) return a;
    a.layout.template_ = config.template_;
    a.rc = read_ranges(a.layout, a.step);
    return a;
}

// The ranges of the rotors the template uses.
std::int32_t LinkKeeper::read_ranges(Layout &out, const char *&step) {
    const TemplateRotors used = template_rotors(out.template_);
    for (std::uint16_t r = 0; r < 2; ++r) {
        if (used.rotor[r] == Axis::None) continue;
        step = "reading a rotor configuration";
        azel_rotor_config block{};
        const std::int32_t rc = link_.get_rotor_config(r, block);
        if (rc != AZEL_OK || stopping()) return rc;
        out.rotor[r].min = block.min_angle;
        out.rotor[r].max = block.max_angle;
    }
    return AZEL_OK;
}

void LinkKeeper::connected(const Layout &fresh, bool again, bool refused) {
    log_line("%s %s, template %s", again ? "reconnected to" : "connected to",
             link_text(spec_).c_str(), template_name(fresh.template_).c_str());
    if (!template_rotors(fresh.template_).drives_any())
        log_line("the controller's template drives no rotor: positions are refused");
    if (refused)
        log_line("another identifier holds the controller: positions are read, sets get "
                 "RPRT -9 until it logs out");
}

// While the link is up: reads the angles whenever it has not been used for
// a while (a second with clients connected, else five), so a controller
// gone or a link dropped by the far end is found and reopened before a
// request needs it; a rotor that moves is followed as closely as asked.
// Returns when the link is lost or the bridge stops.
void LinkKeeper::watch_idle_link(std::unique_lock<std::mutex> &lock) {
    using namespace std::chrono;
    while (!stopping_ && up_) {
        const bool clients = clients_;
        const Follow how = follow_;
        // A rotor that may be moving is followed: it has not stopped until
        // two readings agree.
        const bool motion =
            how != Follow::None && (status_.moving || Clock::now() - last_set_ < seconds(2));
        // ROTORCTL_IDLE_READ: the tests' controllers drop an idle link sooner.
        static const milliseconds alone = sysio::wait_from_environment("ROTORCTL_IDLE_READ", seconds(5));
        const milliseconds period = motion && how == Follow::Closely ? milliseconds(125)
                                    : clients || motion || how == Follow::Closely ? milliseconds(seconds(1))
                                                                                  : alone;
        const auto due = std::max(last_used_, paced_) + period;
        if (Clock::now() < due) {
            const auto set = last_set_;
            wake_.wait_until(lock, due, [&] {
                return stopping_ || !up_ || clients_ != clients || follow_ != how ||
                       last_set_ != set;
            });
            continue;
        }
        lock.unlock();
        float angles[2] = {0, 0};
        Outcome outcome = Outcome::Done;
        double az = 0, el = 0;
        read_angles(angles, outcome, az, el);
        lock.lock();
    }
}

// Reconnects at once after a failure, then every 0.25 s for a second (a
// controller back that soon is used again that soon), then backing off to
// 5 s between attempts.
void LinkKeeper::run() {
    using namespace std::chrono;
    constexpr milliseconds kStep(250), kQuick(1000), kMaxDelay(5000);
    milliseconds delay = kStep * 2;
    std::string last_failure;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (up_) {
            watch_idle_link(lock);
            delay = kStep * 2;
            continue;
        }
        lock.unlock();
        const Attempt a = connect_once();
        lock.lock();
        if (stopping_) {
            owned_ = a.logged_on;  // so shutdown logs out what was just logged on
            break;
        }
        if (a.rc == AZEL_OK) {
            layout_ = a.layout;
            up_ = true;
            ++connects_;
            owned_ = a.logged_on;
            refusal_logged_ = a.refused;
            last_used_ = Clock::now();
            last_failure.clear();
            const bool again = ever_up_;
            ever_up_ = true;
            lock.unlock();
            wake_.notify_all();  // a set waiting for the link
            connected(a.layout, again, a.refused);
            if (on_change_) on_change_(true);
            lock.lock();
            continue;
        }
        const std::string failure = std::string(a.step) + ": " + (a.why.empty() ? result_message(a.rc) : a.why);
        if (failure != last_failure) {
            // One line per state change, not per attempt.
            lock.unlock();
            log_line("cannot connect (%s); retrying", failure.c_str());
            lock.lock();
            last_failure = failure;
        }
        if (Clock::now() - down_since_ < kQuick) {
            wake_.wait_for(lock, kStep, [this] { return stopping_; });
        } else {
            wake_.wait_for(lock, delay, [this] { return stopping_; });
            delay = std::min(delay * 2, kMaxDelay);
        }
    }
}

}  // namespace rotorctl
