// The transports (a TCP listener serving one client at a time and a
// pseudo-terminal) and the single-threaded loop that carries requests to
// the controller and its replies back, with the timing faults applied.
#ifndef ROTORSIM_SERVER_H
#define ROTORSIM_SERVER_H

#include "controller.h"
#include "faults.h"
#include "options.h"
#include "request_reader.h"

#include "pty_port.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace rotorsim {

class Server {
public:
    explicit Server(const Options &options);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Opens the transports and writes the first state file. On failure
    // returns false with a one-line message; what was opened is closed.
    bool open(std::string &error);
    // The start lines: "HOST:PORT" of the TCP listener, then the slave path.
    std::vector<std::string> start_lines() const;
    // Serves until SIGINT or SIGTERM shows on signal_fd (the signal
    // handlers' pipe, one byte a signal); SIGUSR1 there resets the controller.
    void run(int signal_fd);

private:
    struct Chunk {
        Clock::time_point due;
        std::vector<std::uint8_t> bytes;
        std::size_t done = 0;
        bool ends_reply = false;
        const char *name = "";
    };
    struct Channel {
        const char *label = "";
        int fd = -1;
        bool pty = false;
        RequestReader reader;
        std::deque<Chunk> out;
        std::size_t queued = 0;  // bytes in `out`, sent or not
        bool overflow_told = false;
        Clock::time_point heard{};  // last whole request, or the connection
        Clock::time_point free_at{};
        unsigned long replies = 0;
        bool mute = false;       // pty after --drop-after: the line is dead
        bool blocked = false;    // last write would block: wait for POLLOUT
        bool ended = false;      // TCP client sent its last: dropped once answered
        std::optional<Clock::time_point> hung_until;  // pty without a slave

        // After replies were thrown away the next one waits only for those left.
        void settle_free_at() { free_at = out.empty() ? Clock::time_point{} : out.back().due; }
    };

    bool open_tcp(std::string &error);
    bool open_pty(std::string &error);
    void close_all();
    bool take_signals(int signal_fd);  // false: time to stop
    void reset_controller();
    void accept_client();
    void drop_client(const std::string &why, bool always = false);
    void overflow(Channel &ch);
    std::optional<Clock::time_point> idle_deadline() const;
    void read_from(Channel &ch, Clock::time_point now);
    void pump(Channel &ch, Clock::time_point now);
    void take(Channel &ch, const std::vector<std::uint8_t> &request, Clock::time_point now);
    void flush(Channel &ch, Clock::time_point now);
    void after_reply(Channel &ch);
    std::string write_state(Clock::time_point now);  // error text, empty on success
    void update_state(Clock::time_point now);
    void log(const Channel &ch, const char *what, const char *name, const std::uint8_t *bytes,
             std::size_t count) const;
    void note(const std::string &text) const;

    Options options_;
    Controller controller_;
    int listen_fd_ = -1;
    std::string tcp_text_;
    Channel client_;
    Channel pty_;
    sysio::PtyPort pty_port_;  // pty_.fd is its master

    unsigned long requests_ = 0;
    const char *last_command_ = "none";
    std::uint8_t last_status_ = 0;
    bool state_was_moving_ = false;
    Clock::time_point state_written_{};
    bool state_stale_ = false;  // requests taken since the last rewrite
    bool state_error_reported_ = false;
};

}  // namespace rotorsim

#endif
