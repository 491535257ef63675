#include "position_log.h"

#include "json.h"
#include "log.h"
#include "log_file.h"
#include "numbers.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace rotorctl {

namespace {

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Tenths and hundredths as the console shows them; null when not known.
std::string degrees(double v, bool known = true) {
    if (!known || !std::isfinite(v)) return "null";
    return format_fixed(std::round(v * 100) / 100 + 0.0, 2);
}

std::string utc_text(std::int64_t time_ms) {
    const std::tm tm = utc_time(static_cast<std::time_t>(time_ms / 1000));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(time_ms % 1000));
    return buf;
}

// The length of the UTF-8 sequence at text[i], 0 when it is none.
std::size_t utf8_length(const std::string &text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    const std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    const unsigned char d = byte(i + 1);
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) || (c == 0xF0 && d < 0x90) ||
        (c == 0xF4 && d >= 0x90))
        return 0;
    return n;
}

// A client's text is the peer address or a port path, but may be
// anything: bytes that are no UTF-8 become U+FFFD.
std::string valid_utf8(const std::string &text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8_length(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(text, i, n);
        i += n;
    }
    return out;
}

}  // namespace

PositionLog::PositionLog(std::string path, std::uint64_t max_size)
    : path_(std::move(path)), max_size_(max_size), now_ms_(now_ms) {}

PositionLog::~PositionLog() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!held_.empty()) write(held_);
}

std::string PositionLog::line(const char *event, std::int64_t time_ms, const StationStatus &s,
                              const Origin &who) {
    return "{\"time\":" + json_string(utc_text(time_ms)) + ",\"event\":" + json_string(event) +
           ",\"az\":" + degrees(s.az, s.position_known) + ",\"el\":" + degrees(s.el, s.position_known) +
           ",\"target_az\":" + degrees(s.target_az) + ",\"target_el\":" + degrees(s.target_el) +
           ",\"frontend\":" + json_string(who.frontend ? who.frontend : "") +
           ",\"client\":" + json_string(valid_utf8(who.client)) + "}\n";
}

bool PositionLog::check(std::string &why) { return log_file_check(path_, why); }

void PositionLog::target_sent(StationRequest::Kind kind, const Origin &who,
                              const StationStatus &status) {
    const char *event = kind == StationRequest::Park   ? "park"
                        : kind == StationRequest::Stop ? "stop"
                                                       : "target";
    std::lock_guard<std::mutex> lock(mutex_);
    last_who_ = who;
    offer(line(event, now_ms_(), status, who));
}

void PositionLog::event(const char *event, const std::string &fields) {
    std::string text = "{\"time\":" + json_string(utc_text(now_ms_())) + ",\"event\":" + json_string(event);
    if (!fields.empty()) text += "," + fields;
    // A few a pass: never held back nor replaced by the targets around them.
    std::lock_guard<std::mutex> lock(mutex_);
    write(text + "}\n");
}

void PositionLog::position_read(const StationStatus &status) {
    if (status.moving) moving(status, Clock::now());
}

void PositionLog::moving(const StationStatus &status, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Readings a second apart come with some jitter: one a little early still
    // counts as the next second's.
    if (now - last_moving_ < std::chrono::milliseconds(900)) return;
    last_moving_ = now;
    offer(line("moving", now_ms_(), status, last_who_));
}

// Under mutex_: whether the last second has room for one more line.
bool PositionLog::may_write(Clock::time_point now) {
    while (!written_.empty() && now - written_.front() >= std::chrono::seconds(1)) written_.pop_front();
    return written_.size() < static_cast<std::size_t>(kMaxLogLines);
}

// Under mutex_: written now, or held (in place of the one held) for the
// writer thread.
void PositionLog::offer(std::string text) {
    if (held_.empty() && may_write(Clock::now())) {
        write(text);
        return;
    }
    held_ = std::move(text);
    if (!writer_.joinable()) writer_ = std::thread([this] { write_held(); });
    wake_.notify_all();
}

void PositionLog::write_held() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (held_.empty()) {
            wake_.wait(lock, [this] { return stopping_ || !held_.empty(); });
            continue;
        }
        if (!may_write(Clock::now())) {
            const auto free_at = written_.front() + std::chrono::seconds(1);
            wake_.wait_until(lock, free_at, [this] { return stopping_; });
            continue;
        }
        write(held_);
        held_.clear();
    }
}

// Under mutex_.
void PositionLog::write(const std::string &text) {
    written_.push_back(Clock::now());
    std::string why;
    const bool ok = log_file_append(path_, text, max_size_, why);
    if (!ok && !failing_) log_line("--log %s: %s", path_.c_str(), why.c_str());
    failing_ = !ok;
}

}  // namespace rotorctl
