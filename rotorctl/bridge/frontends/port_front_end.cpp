#include "port_front_end.h"

#include "log.h"
#include "sockets.h"

namespace rotorctl {

struct PortFrontEnd::Line {
    const char *name;
    std::unique_ptr<SerialPort> port;
    std::string path;     // as given, for log lines
    std::string waiting;  // replies the port has not taken yet, in order
    bool overflow_told = false;

    // A whole reply: sent, or what the port does not take now kept for
    // later; bytes taken (all of them, even when thrown away), -1 when
    // the port failed.
    long send(const char *data, std::size_t size) {
        if (!port->is_open()) return -1;
        std::size_t sent = 0;
        if (waiting.empty()) {
            const long n = port->write(data, size);
            if (n < 0 && !would_block()) return -1;
            sent = n < 0 ? 0 : static_cast<std::size_t>(n);
        }
        // A reply begun is finished, so the line stays in step.
        if (sent == 0 && waiting.size() + size > kMaxPortUnread) {
            if (!overflow_told)
                log_line("%s: %s: %zu bytes of replies unread; new ones are thrown away", name, path.c_str(),
                         waiting.size());
            overflow_told = true;
            return static_cast<long>(size);
        }
        waiting.append(data + sent, size - sent);
        return static_cast<long>(size);
    }

    void flush() {
        if (waiting.empty() || !port->is_open()) return;
        const long n = port->write(waiting.data(), waiting.size());
        if (n < 0 && !would_block()) {
            waiting.clear();  // failed: its read end closes the client
            return;
        }
        if (n > 0) waiting.erase(0, static_cast<std::size_t>(n));
        if (waiting.empty()) overflow_told = false;  // caught up: tell the next time again
    }
};

namespace {

class PortChannel final : public Channel {
public:
    explicit PortChannel(std::shared_ptr<PortFrontEnd::Line> line) : line_(std::move(line)) {}
    // The client is closed: the port failed, or the bridge is stopping.
    ~PortChannel() override {
        line_->waiting.clear();
        line_->port->close();
    }
    Socket pollable() const override { return line_->port->wait_fd(); }
    long read(char *into, std::size_t size) override {
        const long n = line_->port->read(into, size);
        if (n == 0 || (n < 0 && !would_block()))
            log_line("%s: %s failed; it is served no more", line_->name, line_->path.c_str());
        return n;
    }
    long write(const char *data, std::size_t size) override { return line_->send(data, size); }

private:
    std::shared_ptr<PortFrontEnd::Line> line_;
};

}  // namespace

PortFrontEnd::PortFrontEnd(const char *name, const std::string &path, std::unique_ptr<SerialPort> port,
                           SessionMaker make_session)
    : line_(std::make_shared<Line>()), make_session_(std::move(make_session)) {
    line_->name = name;
    line_->path = path;
    line_->port = std::move(port);
}

void PortFrontEnd::start(Serving &serving) {
    serving.clients.add_port(std::make_unique<PortChannel>(line_), make_session_(), line_->name, line_->path);
}

void PortFrontEnd::descriptors(std::vector<pollfd> &fds) {
    if (!line_->waiting.empty() && line_->port->is_open()) fds.push_back({line_->port->wait_fd(), POLLOUT, 0});
}

void PortFrontEnd::ready(const pollfd &fd, Serving &serving) {
    (void)fd;
    (void)serving;
    line_->flush();
}

}  // namespace rotorctl
