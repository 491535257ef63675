// --log PATH: the pointing history as JSON lines, one per change of target
// and one a second while a rotor moves, whichever front end set the target:
//   {"time":"2024-05-04T18:03:12.250Z","event":"target","az":..,"el":..,
//    "target_az":..,"target_el":..,"frontend":"http","client":"127.0.0.1:50412"}
// "event" is "target", "park", "stop" (the targets are then null) or
// "moving"; a moving line names who set the target it moves to.
//
// The file is only ever appended to, and opened anew for each line, so a
// file moved away by log rotation is followed: never through a symbolic
// link, only a regular file, made with mode 0640. Each line is one write,
// so lines of other writers do not interleave with ours, and a line is
// written whole or not at all: a short write (a full disk) is cut back, so
// the next line starts clean. At most kMaxLogLines lines a second: the ones
// past that are held, each newer one taking the place of the one held, and
// the last is written once the second is over. Past max_size bytes the file
// is renamed to PATH.1 (replacing it) and a new one begun (log_file.h).
#ifndef ROTORCTL_POSITION_LOG_H
#define ROTORCTL_POSITION_LOG_H

#include "station.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace rotorctl {

constexpr int kMaxLogLines = 10;                           // a second
constexpr std::uint64_t kDefaultLogMaxSize = 100000000;   // bytes, --log-max-size

class PositionLog final : public StationObserver {
public:
    // max_size: 0 for no rotation.
    explicit PositionLog(std::string path, std::uint64_t max_size = kDefaultLogMaxSize);
    ~PositionLog() override;  // writes the line held, if any
    PositionLog(const PositionLog &) = delete;
    PositionLog &operator=(const PositionLog &) = delete;

    // Opens the file for appending once (made if missing), to find out
    // early that it cannot be written.
    bool check(std::string &why);

    // What the station core tells.
    void target_sent(StationRequest::Kind kind, const Origin &who,
                     const StationStatus &status) override;
    void position_read(const StationStatus &status) override;

    // A position while moving; written when a second has passed since the
    // last moving line.
    void moving(const StationStatus &status, std::chrono::steady_clock::time_point now);

    // The station's clock (--clock), ms since 1970; the system's until set.
    // Before the link keeper starts.
    void set_clock(std::function<std::int64_t()> now_ms) { now_ms_ = std::move(now_ms); }
    // Another event beside the targets ("aos", "los", "track" of the
    // built-in tracker): fields is a JSON object's members, without braces,
    // put after its time and event. Written at once, whatever the lines of
    // the second.
    void event(const char *event, const std::string &fields);

    // The line for an event ("target", "moving", ...), time in ms since 1970.
    static std::string line(const char *event, std::int64_t time_ms, const StationStatus &status,
                            const Origin &who);

private:
    using Clock = std::chrono::steady_clock;
    void offer(std::string text);
    bool may_write(Clock::time_point now);
    void write(const std::string &text);
    void write_held();

    const std::string path_;
    const std::uint64_t max_size_;
    std::function<std::int64_t()> now_ms_;
    std::mutex mutex_;
    Origin last_who_;
    Clock::time_point last_moving_{};
    bool failing_ = false;  // said once until a write works again
    std::deque<Clock::time_point> written_;  // the last kMaxLogLines lines' times
    std::string held_;                       // waiting for the second to pass
    bool stopping_ = false;
    std::condition_variable wake_;
    std::thread writer_;  // writes the line held; started at the first one
};

}  // namespace rotorctl

#endif
