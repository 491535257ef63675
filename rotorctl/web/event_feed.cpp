#include "event_feed.h"

#include "web_api.h"

#include <cmath>

namespace rotorctl::web {

namespace {

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// What a page shows apart from the position.
bool same_setting(const StationStatus &a, const StationStatus &b) {
    return same(a.target_az, b.target_az) && same(a.target_el, b.target_el) &&
           a.moving == b.moving && a.link == b.link;
}

}  // namespace

void EventFeed::start() {
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void EventFeed::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    fresh_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool EventFeed::join(std::size_t max, std::uint64_t &seen) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || streams_ >= max) return false;
    if (streams_++ == 0) {
        seen = seq_;
        wake_.notify_all();
    } else {
        seen = seq_ ? seq_ - 1 : 0;
    }
    return true;
}

void EventFeed::leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (streams_) --streams_;
}

std::size_t EventFeed::streams() {
    std::lock_guard<std::mutex> lock(mutex_);
    return streams_;
}

EventFeed::Next EventFeed::next(std::uint64_t &seen, std::string &json,
                                std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!fresh_.wait_for(lock, timeout, [&] { return stopping_ || seq_ > seen; }))
        return Next::Timeout;
    if (stopping_) return Next::Stopped;
    seen = seq_;
    json = json_;
    return Next::Fresh;
}

bool EventFeed::take(std::uint64_t &seen, std::string &json) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || seq_ <= seen) return false;
    seen = seq_;
    json = json_;
    return true;
}

void EventFeed::run() {
    using Clock = std::chrono::steady_clock;
    StationStatus last;
    bool have_last = false, moving = false, probing = false;
    Clock::time_point last_read{};
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (streams_ == 0) {
            wake_.wait(lock, [&] { return stopping_ || streams_ > 0; });
            have_last = false;  // read at once for the stream that came
            continue;
        }
        lock.unlock();
        // Between readings the station's own state is looked at, so a target
        // another front end sets shows at once.
        const StationStatus quick = port_.status();
        const auto now = Clock::now();
        const bool due = !have_last || !same_setting(quick, last) ||
                         now - last_read >= (moving ? kMovingPeriod : kStillPeriod);
        if (due) {
            const StationStatus s = read_status(port_, Origin{"http", "event feed"});
            last_read = now;
            const bool turned =
                s.position_known && last.position_known &&
                (std::fabs(s.az - last.az) > 0.005 || std::fabs(s.el - last.el) > 0.005);
            const bool changed = turned || !same_setting(s, last);
            // The station's own flag compares with whichever reading came
            // last, maybe a moment ago: after a first reading a second comes
            // at the moving pace, so two of the feed's own tell. That one is
            // passed on only when something changed.
            const bool probe = have_last && probing;
            probing = !have_last;
            moving = probing || s.moving || turned;
            last = s;
            have_last = true;
            if (!probe || changed) {
                const std::string text = status_json(s, now_ms());
                lock.lock();
                json_ = text;
                ++seq_;
                fresh_.notify_all();
                if (on_fresh) {
                    lock.unlock();
                    on_fresh();
                    lock.lock();
                }
            } else {
                lock.lock();
            }
        } else {
            lock.lock();
        }
        wake_.wait_for(lock, kMovingPeriod, [&] { return stopping_; });
    }
}

}  // namespace rotorctl::web
