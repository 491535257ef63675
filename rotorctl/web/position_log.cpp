#include "position_log.h"

#include "log.h"
#include "web_api.h"
#include "sysio.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace rotorctl::web {

namespace {

using nlohmann::json;

json degrees(double v) {
    if (!std::isfinite(v)) return nullptr;
    return two_decimals(v);
}

std::string utc_text(std::int64_t time_ms) {
    const std::time_t secs = static_cast<std::time_t>(time_ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(time_ms % 1000));
    return buf;
}

}  // namespace

std::string PositionLog::line(const char *event, std::int64_t time_ms, const StationStatus &s,
                              const Origin &who) {
    json j;
    j["time"] = utc_text(time_ms);
    j["event"] = event;
    j["az"] = s.position_known ? degrees(s.az) : json(nullptr);
    j["el"] = s.position_known ? degrees(s.el) : json(nullptr);
    j["target_az"] = degrees(s.target_az);
    j["target_el"] = degrees(s.target_el);
    j["frontend"] = who.frontend ? who.frontend : "";
    j["client"] = who.client;
    // A client's text is the peer address or a port path, but may be
    // anything: dump() escapes it, and bad UTF-8 is replaced.
    return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

bool PositionLog::check(std::string &why) {
    const int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = rotorcommon::call_error("open");
        return false;
    }
    close(fd);
    return true;
}

void PositionLog::target_sent(StationRequest::Kind kind, const Origin &who,
                              const StationStatus &status) {
    const char *event = kind == StationRequest::Park   ? "park"
                        : kind == StationRequest::Stop ? "stop"
                                                       : "target";
    std::lock_guard<std::mutex> lock(mutex_);
    last_who_ = who;
    append(line(event, now_ms(), status, who));
}

void PositionLog::position_read(const StationStatus &status) {
    if (status.moving) moving(status, std::chrono::steady_clock::now());
}

void PositionLog::moving(const StationStatus &status, std::chrono::steady_clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Readings a second apart come with some jitter: one a little early still
    // counts as the next second's.
    if (now - last_moving_ < std::chrono::milliseconds(900)) return;
    last_moving_ = now;
    append(line("moving", now_ms(), status, last_who_));
}

void PositionLog::append(const std::string &text) {
    const int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    if (ok) {
        ssize_t n;
        do {
            n = write(fd, text.data(), text.size());
        } while (n < 0 && errno == EINTR);
        ok = n == static_cast<ssize_t>(text.size());
    }
    const int err = errno;
    if (fd >= 0) close(fd);
    if (!ok && !failing_) log_line("--log %s: %s", path_.c_str(), rotorcommon::call_error(fd < 0 ? "open" : "write", err).c_str());
    failing_ = !ok;
}

}  // namespace rotorctl::web
