// --log PATH: the pointing history as JSON lines, one per change of target
// and one a second while a rotor moves:
//   {"time":"2024-05-04T18:03:12.250Z","event":"target","az":..,"el":..,
//    "target_az":..,"target_el":..,"frontend":"http","client":"127.0.0.1:50412"}
// "event" is "target" or "moving"; a moving line names who set the target it
// moves to. The file is only ever appended to; each line is one write, so
// lines of other writers do not interleave with ours, and it is opened anew
// for each line, so a file moved away by log rotation is followed.
#ifndef ROTORCTL_WEB_POSITION_LOG_H
#define ROTORCTL_WEB_POSITION_LOG_H

#include "station.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace rotorctl::web {

class PositionLog {
public:
    explicit PositionLog(std::string path) : path_(std::move(path)) {}

    // Opens the file for appending once (made with mode 0644 if missing), to
    // find out early that it cannot be written.
    bool check(std::string &why);

    // A target was set: who set it, and the state right after.
    void target(const Origin &who, const StationStatus &status);
    // A position while moving; written when a second has passed since the
    // last moving line.
    void moving(const StationStatus &status, std::chrono::steady_clock::time_point now);

    // The line for an event ("target", "moving"), time in ms since 1970.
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

// The web console's station with every target it sets logged, and a thread
// that writes a moving line once a second while a rotor moves. (Targets of
// other front ends reach the log where the station core sets them.)
class LoggedStation final : public StationPort {
public:
    LoggedStation(StationPort &inner, PositionLog &log) : inner_(inner), log_(log) {}
    ~LoggedStation() override { stop(); }

    void start();
    void stop();

    StationResult call(const StationRequest &req, const Origin &who) override;
    StationStatus status() override { return inner_.status(); }

private:
    void run();

    StationPort &inner_;
    PositionLog &log_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

}  // namespace rotorctl::web

#endif
