// --log PATH: the pointing history as JSON lines, one per change of target
// and one a second while a rotor moves, whichever front end set the target:
//   {"time":"2024-05-04T18:03:12.250Z","event":"target","az":..,"el":..,
//    "target_az":..,"target_el":..,"frontend":"http","client":"127.0.0.1:50412"}
// "event" is "target", "park", "stop" (the targets are then null) or
// "moving"; a moving line names who set the target it moves to. The file is
// only ever appended to; each line is one write, so lines of other writers
// do not interleave with ours, and it is opened anew for each line, so a
// file moved away by log rotation is followed.
#ifndef ROTORCTL_WEB_POSITION_LOG_H
#define ROTORCTL_WEB_POSITION_LOG_H

#include "station.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace rotorctl::web {

class PositionLog final : public StationObserver {
public:
    explicit PositionLog(std::string path) : path_(std::move(path)) {}

    // Opens the file for appending once (made with mode 0644 if missing), to
    // find out early that it cannot be written.
    bool check(std::string &why);

    // What the station core tells.
    void target_sent(StationRequest::Kind kind, const Origin &who,
                     const StationStatus &status) override;
    void position_read(const StationStatus &status) override;

    // A position while moving; written when a second has passed since the
    // last moving line.
    void moving(const StationStatus &status, std::chrono::steady_clock::time_point now);

    // The line for an event ("target", "moving", ...), time in ms since 1970.
    static std::string line(const char *event, std::int64_t time_ms, const StationStatus &status,
                            const Origin &who);

private:
    void append(const std::string &text);

    const std::string path_;
    std::mutex mutex_;
    Origin last_who_;
    std::chrono::steady_clock::time_point last_moving_{};
    bool failing_ = false;  // said once until a write works again
};

}  // namespace rotorctl::web

#endif
