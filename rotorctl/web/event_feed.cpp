#include "event_feed.h"

#include "web_api.h"

#include <cmath>

namespace rotorctl::web {

namespace {

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// What a page shows: the position to its two decimals, and the rest.
bool same_view(const StationStatus &a, const StationStatus &b) {
    return a.position_known == b.position_known && std::fabs(a.az - b.az) <= 0.005 &&
           std::fabs(a.el - b.el) <= 0.005 && same(a.target_az, b.target_az) &&
           same(a.target_el, b.target_el) && a.moving == b.moving && a.link == b.link;
}

// A reading that shows nothing new waits this long since the last event:
// the station's reading once a second while still is the heartbeat, give or
// take its timing.
constexpr auto kAgainAfter = EventFeed::kHeartbeat - std::chrono::milliseconds(100);

}  // namespace

void EventFeed::start() {
    std::lock_guard<std::mutex> order(follow_mutex_);
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    started_ = true;
}

void EventFeed::stop() {
    std::lock_guard<std::mutex> order(follow_mutex_);
    unfollow();
    started_ = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    fresh_.notify_all();
}

// The station is observed only while a stream is open: with none, nobody
// needs its readings.
bool EventFeed::join(std::size_t max, std::uint64_t &seen, bool &first) {
    std::lock_guard<std::mutex> order(follow_mutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || streams_ >= max) return false;
        first = streams_++ == 0;
        fresh_wanted_ = fresh_wanted_ || first;
        seen = first || seq_ == 0 ? seq_ : seq_ - 1;
    }
    if (first && started_ && !following_) {
        port_.observe(*this);
        port_.follow(true);
        following_ = true;
    }
    return true;
}

void EventFeed::leave() {
    std::lock_guard<std::mutex> order(follow_mutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (streams_ == 0 || --streams_ > 0) return;
    }
    unfollow();
}

// Under follow_mutex_.
void EventFeed::unfollow() {
    if (!following_) return;
    port_.follow(false);
    port_.forget(*this);
    following_ = false;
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

void EventFeed::beat() {
    bool tell = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto now = Clock::now();
        if (streams_ == 0 || seq_ == 0 || now - published_ < kHeartbeat) return;
        tell = publish(last_, now);
    }
    if (tell) on_fresh();
}

void EventFeed::offer(const StationStatus &s) {
    bool tell = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Nobody to show it: the first stream reads the station's own.
        if (streams_ == 0) return;
        const auto now = Clock::now();
        if (!fresh_wanted_ && same_view(s, last_) && now - published_ < kAgainAfter) return;
        fresh_wanted_ = false;
        tell = publish(s, now);
    }
    if (tell) on_fresh();
}

bool EventFeed::publish(const StationStatus &s, Clock::time_point now) {
    if (stopping_) return false;
    last_ = s;
    published_ = now;
    json_ = status_json(s, now_ms());
    ++seq_;
    fresh_.notify_all();
    return static_cast<bool>(on_fresh);
}

}  // namespace rotorctl::web
