#include "link_keeper.h"

#include "log.h"
#include "results.h"
#include "rotor_common.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>

namespace rotorctl {

namespace {

std::string link_text(const LinkSpec &link) {
    if (link.kind == LinkSpec::Tcp)
        return rotorcommon::endpoint_text({link.target, static_cast<std::uint16_t>(link.number)});
    return link.target + "@" + std::to_string(link.number);
}

bool is_link_failure(std::int32_t rc) { return rc == AZEL_SEND_FAILED || rc == AZEL_RECV_FAILED; }

}  // namespace

LinkKeeper::LinkKeeper(Rotorlink &link, const LinkSpec &spec, const azel_app_id &id,
                       const double park[2])
    : link_(link), spec_(spec), id_(id), park_{park[0], park[1]} {}

void LinkKeeper::start() { worker_ = std::thread([this] { run(); }); }

void LinkKeeper::shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
    if (up()) {
        const std::int32_t rc = link_.logout(id_);
        if (rc == AZEL_OK)
            log_line("logged out");
        else
            log_line("logout failed: %s", result_message(rc).c_str());
    }
    link_.close();
}

int LinkKeeper::get_position(double &az, double &el) {
    float angles[2] = {0, 0};
    const int rprt = call([&] { return link_.get_angles(angles); });
    position_from(layout(), angles, az, el);
    return rprt;
}

int LinkKeeper::set_position(double az, double el) {
    {
        // The rotors' ranges are not known before the controller has answered.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!known_) return down_rprt_;
    }
    const Move m = plan_move(layout(), az, el);
    if (m.rprt) return m.rprt;
    if (m.kind == Move::One)
        return owned_call([&] { return link_.set_angle(id_, m.rotor, m.angle[0], false); });
    return owned_call([&] { return link_.set_angles(id_, m.angle[0], m.angle[1], false); });
}

int LinkKeeper::park() { return set_position(park_[0], park_[1]); }

int LinkKeeper::stop() {
    return owned_call([&] { return link_.stop_all(id_); });
}

// Kept short: rotctl reads the info line into a 64-byte buffer.
std::string LinkKeeper::info() {
    std::lock_guard<std::mutex> lock(mutex_);
    return "rotorctl bridge (" + template_name(layout_.template_) +
           (up_ ? ")" : ", link down)");
}

RotatorLimits LinkKeeper::limits() { return known() ? limits_for(layout()) : kAnyTarget; }

bool LinkKeeper::up() {
    std::lock_guard<std::mutex> lock(mutex_);
    return up_;
}

bool LinkKeeper::stopping() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}

bool LinkKeeper::known() {
    std::lock_guard<std::mutex> lock(mutex_);
    return known_;
}

Layout LinkKeeper::layout() {
    std::lock_guard<std::mutex> lock(mutex_);
    return layout_;
}

// Runs one library call when the link is up and turns its result into a
// rotctld code; a link failure hands the link to the reconnect thread.
template <typename F>
int LinkKeeper::call(F f) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!up_) return down_rprt_;
    }
    const std::int32_t rc = f();
    if (rc == AZEL_OK) return 0;
    bool failed = is_link_failure(rc);
    if (rc == AZEL_ERROR) {
        // Either the controller's error status or a failing link: a read of
        // the angles tells which.
        float probe[2];
        failed = link_.get_angles(probe) != AZEL_OK;
    }
    if (failed) lost(rc);
    return hamlib_code(rc);
}

// A set command of ours. Refused as if another identifier held the
// controller, while we believe we hold it: the controller has forgotten the
// logon (reset or power-cycled behind a link that stayed up). Log on again
// and repeat the command once; an identifier that really took the
// controller meanwhile keeps it.
template <typename F>
int LinkKeeper::owned_call(F f) {
    return call([&] {
        const std::int32_t rc = f();
        if (rc != AZEL_DEVICE_IN_USE) return rc;
        const std::int32_t again = link_.logon(id_);
        if (again != AZEL_OK) {
            if (!relogon_refused_)
                log_line("the controller refused a set, and logging on again failed: %s",
                         result_message(again).c_str());
            relogon_refused_ = true;
            return rc;
        }
        relogon_refused_ = false;
        log_line("the controller had forgotten the logon (reset?): logged on again");
        return f();
    });
}

void LinkKeeper::lost(std::int32_t rc) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        up_ = false;
        down_rprt_ = kRprtIo;
    }
    log_line("link lost: %s", result_message(rc).c_str());
    wake_.notify_all();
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

// One attempt: open, log on, read the layout. AZEL_OK or the first failure
// (why: its text, when not the result code's); logged_on once the logon
// succeeded. A stop is looked at between the steps, so it waits for one
// exchange, not the whole attempt; the result then does not matter.
std::int32_t LinkKeeper::connect_once(Layout &out, const char *&step, std::string &why,
                                      bool &logged_on) {
    logged_on = false;
    link_.close();
    step = "opening the link";
    std::optional<Device> device;
    if (!may_open(device, why)) return AZEL_PORT_NOT_OPEN;
    std::int32_t rc = link_.open(spec_);
    if (rc != AZEL_OK || stopping()) return rc;
    if (!first_device_) first_device_ = device;
    step = "logging on";
    rc = link_.logon(id_);
    if (rc != AZEL_OK) return rc;
    logged_on = true;
    if (stopping()) return rc;
    step = "reading the configuration";
    azel_config config{};
    rc = link_.get_config(config);
    if (rc != AZEL_OK || stopping()) return rc;
    out.template_ = config.template_;
    return read_ranges(out, step);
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

void LinkKeeper::connected(const Layout &fresh, bool again) {
    log_line("%s %s, template %s", again ? "reconnected to" : "connected to",
             link_text(spec_).c_str(), template_name(fresh.template_).c_str());
    if (!template_rotors(fresh.template_).drives_any())
        log_line("the controller's template drives no rotor: positions are refused");
}

// Reconnects at once after a failure, then every 0.25 s for a second (a
// controller back that soon is used again that soon), then backing off to
// 5 s between attempts.
void LinkKeeper::run() {
    using namespace std::chrono;
    constexpr milliseconds kStep(250), kQuick(1000), kMaxDelay(5000);
    milliseconds delay = kStep * 2;
    auto down_since = steady_clock::now();
    bool ever_up = false;
    std::string last_failure;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (up_) {
            wake_.wait(lock, [this] { return stopping_ || !up_; });
            delay = kStep * 2;
            down_since = steady_clock::now();
            continue;
        }
        lock.unlock();
        Layout fresh;
        const char *step = "";
        std::string why;
        bool logged_on = false;
        const std::int32_t rc = connect_once(fresh, step, why, logged_on);
        lock.lock();
        if (stopping_) {
            up_ = logged_on;  // so shutdown logs out what was just logged on
            break;
        }
        if (rc == AZEL_OK) {
            layout_ = fresh;
            up_ = known_ = true;
            last_failure.clear();
            lock.unlock();
            connected(fresh, ever_up);
            ever_up = true;
            lock.lock();
            continue;
        }
        down_rprt_ = rc == AZEL_DEVICE_IN_USE ? hamlib_code(rc) : kRprtIo;
        const std::string failure = std::string(step) + ": " + (why.empty() ? result_message(rc) : why);
        if (failure != last_failure) {
            // One line per state change, not per attempt.
            lock.unlock();
            log_line("cannot connect (%s); retrying", failure.c_str());
            lock.lock();
            last_failure = failure;
        }
        if (steady_clock::now() - down_since < kQuick) {
            wake_.wait_for(lock, kStep, [this] { return stopping_; });
        } else {
            wake_.wait_for(lock, delay, [this] { return stopping_; });
            delay = std::min(delay * 2, kMaxDelay);
        }
    }
}

}  // namespace rotorctl
