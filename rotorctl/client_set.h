// The bridge's clients: accepted, read into request lines, written to
// without blocking, and closed when done. Requests are taken one per client
// per turn, so no client's backlog holds another's.
#ifndef ROTORCTL_CLIENT_SET_H
#define ROTORCTL_CLIENT_SET_H

#include "sockets.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace rotorctl {

constexpr std::size_t kMaxClients = 256;
constexpr std::size_t kMaxLine = 4096;  // bytes of a request line, its '\n' not counted
// How long a client without a valid command keeps its place in a full set.
constexpr std::chrono::milliseconds kIdleGrace{10000};

struct Request;

class ClientSet {
public:
    // The first two poll entries are the stop pipe and the listener.
    ClientSet(Socket stop_fd, Socket listener, std::size_t max_clients = kMaxClients,
              std::chrono::milliseconds idle_grace = kIdleGrace);
    ClientSet(const ClientSet &) = delete;
    ClientSet &operator=(const ClientSet &) = delete;
    ~ClientSet();  // closes every client

    // Waits for the descriptors (the array is kept between turns); poll's result.
    int poll(int timeout_ms);
    bool stop_requested() const { return fds_[0].revents != 0; }
    // Takes the waiting connections, a bounded number per turn. When the set
    // is full (or out of descriptors) the client longest without a valid
    // command makes room if that is idle_grace or more; otherwise the new
    // connection is closed at once.
    void accept_all();
    // Writes pending output and reads input as poll reported.
    void transfer();
    // Some client has a whole request line waiting.
    bool has_requests() const;

    std::size_t size() const { return clients_.size(); }
    enum class Take { None, Line, TooLong };
    // The next request line of client k (without its '\n'); TooLong for a
    // line over kMaxLine, which has been thrown away.
    Take take_line(std::size_t k, std::string &line);
    // Client k sent this request; a known command with its arguments makes
    // it active, so it keeps its place in a full set for idle_grace.
    void note_request(std::size_t k, const Request &req);
    // Sends a reply in one write; what the socket does not take now is kept
    // and sent when it can.
    void send(std::size_t k, const std::string &reply);
    // Closes the client once its output is written.
    void close_after_output(std::size_t k);
    // Closes the clients that are done.
    void reap();

private:
    using Clock = std::chrono::steady_clock;
    struct Client {
        Socket fd = kNoSocket;
        std::string in, out;
        std::size_t in_at = 0;        // in[0..in_at) is taken
        std::size_t lines = 0;        // whole lines waiting in in
        bool discarding = false;      // inside a line over kMaxLine
        bool closing = false;         // close once out is written
        bool ended = false;           // the peer sent its end: serve what came, then close
        Clock::time_point last_valid; // its last valid command, else when it came
    };
    // What was dropped and refused since the last summary line; a crowd
    // costs one log line a second at most, never one per connection.
    struct CrowdCounts {
        unsigned long dropped_idle = 0, dropped_unread = 0, dropped_limit = 0, refused_full = 0,
                      refused_fds = 0;
        bool any() const {
            return dropped_idle || dropped_unread || dropped_limit || refused_full || refused_fds;
        }
    };
    void admit(Socket fd);
    bool refuse_out_of_descriptors();
    bool make_room();
    bool fit_descriptor_limit();
    void add(Socket fd);
    void drop_unread(Client &c);
    void write_out(Client &c);
    void read_in(Client &c);
    void check_overflow(Client &c);
    void log_crowd(Clock::time_point now);

    std::size_t max_clients_;
    std::chrono::milliseconds idle_grace_;
    std::vector<pollfd> fds_;      // stop pipe, listener, then clients_ in order
    std::vector<Client> clients_;
    int spare_fd_ = -1;            // given up to refuse a client when out of descriptors
    Clock::time_point accept_paused_until_{};  // out of descriptors with no spare
    CrowdCounts crowd_;
    Clock::time_point crowd_log_due_{};  // no summary line before this
};

}  // namespace rotorctl

#endif
