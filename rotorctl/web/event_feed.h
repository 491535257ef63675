// The state pushed to the page's event streams: one thread reads the
// position for all streams, 8 times a second while a rotor moves and once a
// second while all is still, and only while a stream is open; each stream
// waits for the next reading, or is told of it (on_fresh) and takes it.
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
#include <thread>

namespace rotorctl::web {

class EventFeed {
public:
    static constexpr std::chrono::milliseconds kMovingPeriod{125};
    static constexpr std::chrono::milliseconds kStillPeriod{1000};

    explicit EventFeed(StationPort &port) : port_(port) {}
    // Called on the feed's thread after each reading, outside its lock; it
    // must not block. Set before start().
    std::function<void()> on_fresh;
    ~EventFeed() { stop(); }
    EventFeed(const EventFeed &) = delete;
    EventFeed &operator=(const EventFeed &) = delete;

    void start();
    // Ends the reading thread and wakes every waiting stream.
    void stop();

    // A stream joins, unless max are open already; seen is where its next()
    // starts: at the latest reading while others are open, else at the
    // next one (a reading from before the feed went idle is old).
    bool join(std::size_t max, std::uint64_t &seen);
    void leave();
    std::size_t streams();

    enum class Next { Fresh, Timeout, Stopped };
    // Waits for a reading newer than seen (0: none yet) and takes it.
    Next next(std::uint64_t &seen, std::string &json, std::chrono::milliseconds timeout);
    // The same without waiting: false when nothing newer than seen is there.
    bool take(std::uint64_t &seen, std::string &json);

private:
    void run();

    StationPort &port_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable fresh_;  // streams wait for a reading
    std::condition_variable wake_;   // the reader waits for its period or a stream
    bool stopping_ = false;
    std::size_t streams_ = 0;
    std::uint64_t seq_ = 0;
    std::string json_;
};

}  // namespace rotorctl::web

#endif
