#include "position_log.h"

#include "log.h"
#include "web_api.h"
#include "sysio.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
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

// The file to append to: no symbolic link followed, nothing but a regular
// file (a pipe or a device would block or swallow lines), made with mode
// 0640. -1 with the reason in why.
int open_log(const std::string &path, int extra_flags, std::string &why) {
    // O_NONBLOCK: opening a pipe for writing would wait for a reader.
    const int fd = open(path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | extra_flags, 0640);
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        const bool there = lstat(path.c_str(), &st) == 0;
        if (err == ELOOP || (there && S_ISLNK(st.st_mode)))
            why = "is a symbolic link (not followed)";
        else if (there && !S_ISREG(st.st_mode))
            why = "is not a regular file";
        else
            why = rotorcommon::call_error("open", err);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "is not a regular file";
        close(fd);
        return -1;
    }
    return fd;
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
    // A file size limit then makes a write short (EFBIG), which is cut
    // back and said, rather than ending the bridge.
    std::signal(SIGXFSZ, SIG_IGN);
    const int fd = open_log(path_, 0, why);
    if (fd < 0) return false;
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
    offer(line(event, now_ms_(), status, who));
}

void PositionLog::event(const char *event, const std::string &fields) {
    json head;
    head["time"] = utc_text(now_ms_());
    head["event"] = event;
    std::string text = head.dump();
    text.pop_back();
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
    const bool ok = write_whole(text, why);
    if (!ok && !failing_) log_line("--log %s: %s", path_.c_str(), why.c_str());
    failing_ = !ok;
}

// One line, whole or not at all.
bool PositionLog::write_whole(const std::string &text, std::string &why) {
    int fd = open_log(path_, 0, why);
    if (fd < 0) return false;
    struct stat st {};
    fstat(fd, &st);
    off_t start = st.st_size;
    if (max_size_ > 0 && start > 0 && static_cast<std::uint64_t>(start) + text.size() > max_size_) {
        close(fd);
        const std::string old = path_ + ".1";
        if (std::rename(path_.c_str(), old.c_str()) != 0) {
            const int err = errno;
            why = rotorcommon::call_error(("rename to " + old).c_str(), err);
            return false;
        }
        // A new file, not one put in its place since the rename.
        fd = open_log(path_, O_EXCL, why);
        if (fd < 0) return false;
        start = 0;
    }
    std::size_t done = 0;
    int err = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The write after a short one says why (ENOSPC, EFBIG, EIO).
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (done < text.size()) {
        if (done > 0 && ftruncate(fd, start) != 0) {
            const int cut = errno;
            why = rotorcommon::call_error("write", err) + ", and cutting the part written back: " +
                  rotorcommon::call_error("ftruncate", cut);
            close(fd);
            return false;
        }
        why = rotorcommon::call_error("write", err);
        close(fd);
        return false;
    }
    close(fd);
    return true;
}

}  // namespace rotorctl::web
