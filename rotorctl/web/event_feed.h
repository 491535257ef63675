// The state pushed to the page's event streams. The station tells the feed
// of each reading, target and change of the link; while a stream is open it
// reads the position 8 times a second while a rotor moves and once a second
// while all is still. The feed keeps only the latest state, so a stream
// still writing the last event gets the changes meanwhile as one; with
// nothing new for a second the latest is sent again, a heartbeat.
#ifndef ROTORCTL_WEB_EVENT_FEED_H
#define ROTORCTL_WEB_EVENT_FEED_H

#include "station.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace rotorctl::web {

class EventFeed final : public StationObserver {
public:
    static constexpr std::chrono::milliseconds kHeartbeat{1000};

    explicit EventFeed(StationPort &port) : port_(port) {}
    // Called after each new event, outside the feed's lock, on whichever
    // thread told it; it must not block. Set before start().
    std::function<void()> on_fresh;
    ~EventFeed() override { stop(); }
    EventFeed(const EventFeed &) = delete;
    EventFeed &operator=(const EventFeed &) = delete;

    // Streams may join from now on.
    void start();
    // Observes the station no more and wakes every waiting stream.
    void stop();

    // A stream joins, unless max are open already; seen is where its next()
    // starts: at the latest event while others are open, else at the next
    // one (what the feed held from before is old). first: it is the only
    // stream, and the next reading told is shown whatever it holds; the
    // caller has one made.
    bool join(std::size_t max, std::uint64_t &seen, bool &first);
    void leave();
    std::size_t streams();

    enum class Next { Fresh, Timeout, Stopped };
    // Waits for an event newer than seen (0: none yet) and takes it.
    Next next(std::uint64_t &seen, std::string &json, std::chrono::milliseconds timeout);
    // The same without waiting: false when nothing newer than seen is there.
    bool take(std::uint64_t &seen, std::string &json);
    // Called often (a few times a second): the latest state again when no
    // event came for kHeartbeat.
    void beat();

    void target_sent(StationRequest::Kind, const Origin &, const StationStatus &status) override {
        offer(status);
    }
    void position_read(const StationStatus &status) override { offer(status); }
    void link_changed(const StationStatus &status) override { offer(status); }

private:
    using Clock = std::chrono::steady_clock;
    void offer(const StationStatus &s);
    void unfollow();
    // Under mutex_; returns whether on_fresh is due.
    bool publish(const StationStatus &s, Clock::time_point now);

    StationPort &port_;
    std::mutex follow_mutex_;  // keeps the station's follow calls in order
    bool started_ = false;
    bool following_ = false;  // observing the station, and asked it to follow
    std::mutex mutex_;
    std::condition_variable fresh_;  // streams wait for an event
    bool stopping_ = false;
    std::size_t streams_ = 0;
    bool fresh_wanted_ = false;
    std::uint64_t seq_ = 0;
    std::string json_;
    StationStatus last_;
    Clock::time_point published_{};
};

}  // namespace rotorctl::web

#endif
