// The bridge's clients, whatever protocol they speak: accepted from the
// listener or added as ports (a pseudo-terminal, a serial device), read
// into their input, written to without blocking through one output buffer
// each, and closed when done. Each
// client's Session frames and parses its requests; requests are taken one
// per client per turn, so no client's backlog holds another's.
#ifndef ROTORCTL_CLIENT_SET_H
#define ROTORCTL_CLIENT_SET_H

#include "sockets.h"
#include "station.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rotorctl {

constexpr std::size_t kMaxClients = 256;
// How long a client without a valid request keeps its place in a full set.
constexpr std::chrono::milliseconds kIdleGrace{10000};
// Replies a client may leave unread: an accepted client past it is dropped,
// a port's further replies are thrown away whole (as a serial line would
// lose them) until it has caught up.
constexpr std::size_t kMaxUnread = 64 * 1024;

// A client's byte stream that is no accepted socket: a pseudo-terminal or
// serial device a port front end opened.
class Channel {
public:
    virtual ~Channel() = default;
    // What the loop polls for input and output.
    virtual sysio::Socket pollable() const = 0;
    // As recv_some and send_some: bytes moved, 0 for end of file (read), -1
    // on failure (would_block() tells "not now").
    virtual long read(char *into, std::size_t size) = 0;
    virtual long write(const char *data, std::size_t size) = 0;
};

// Makes the session of a new client.
using SessionMaker = std::function<std::unique_ptr<Session>()>;

class ClientSet {
public:
    // The listener's connections get sessions from make_session.
    ClientSet(sysio::Socket listener, SessionMaker make_session, const char *frontend,
              std::size_t max_clients = kMaxClients, std::chrono::milliseconds idle_grace = kIdleGrace);
    ClientSet(const ClientSet &) = delete;
    ClientSet &operator=(const ClientSet &) = delete;
    ~ClientSet();  // closes every client

    // Adds the listener's and every client's entry to the loop's poll array
    // and returns timeout_ms, shortened when the set has something due (a
    // crowd summary, a rest of the listener).
    int descriptors(std::vector<pollfd> &fds, int timeout_ms);
    // What poll said of those entries (the array as descriptors() left it).
    void polled(const std::vector<pollfd> &fds);
    // A descriptor limit lowered below what is open (prlimit on the running
    // process) leaves poll refusing the whole array: the accepted clients
    // longest without a valid command go until the set's entries and the
    // others fit (ports stay). True when some went.
    bool fit_descriptor_limit(std::size_t others);
    // Takes the waiting connections, a bounded number per turn. When the set
    // is full (or out of descriptors) the accepted client longest without a
    // valid request makes room if that is idle_grace or more; otherwise the
    // new connection is closed at once.
    void accept_all();
    // A client on a port of a front end: never dropped to make room nor for
    // replies left unread; closed (and the channel with it) at its end of
    // file or a failure.
    void add_port(std::unique_ptr<Channel> channel, std::unique_ptr<Session> session,
                  const char *frontend, const std::string &name);
    // Writes pending output and reads input as poll reported.
    void transfer();
    // Some client may have a whole request waiting.
    bool has_requests() const;

    std::size_t size() const { return clients_.size(); }
    // The next request of client k, as its session frames it: what the
    // protocol answers itself is sent at once; true when `req` is for the
    // station, whose result then goes to reply().
    bool take(std::size_t k, StationRequest &req);
    void reply(std::size_t k, const StationResult &result);
    // Who client k is, for log lines (the peer's address looked up now).
    Origin origin(std::size_t k) const;
    // Closes the clients that are done.
    void reap();

private:
    using Clock = std::chrono::steady_clock;
    struct Client {
        sysio::Socket fd = sysio::kNoSocket;
        std::unique_ptr<Channel> channel;  // a port's; none for an accepted socket
        std::unique_ptr<Session> session;
        const char *frontend = "";
        std::string name;             // a port's path; a socket's peer is looked up when asked
        std::string in, out;
        bool ready = false;           // input came or a request was taken: try the session
        bool closing = false;         // close once out is written
        bool ended = false;           // the peer sent its end: serve what came, then close
        bool overflow_told = false;   // a port's: replies thrown away since it last caught up
        short revents = 0;            // what the last poll said of it
        Clock::time_point last_valid; // its last valid request, else when it came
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
    void log_crowd(Clock::time_point now);
    void admit(sysio::Socket fd);
    bool refuse_out_of_descriptors();
    bool make_room();
    void add(sysio::Socket fd);
    void overflow(Client &c);
    void send(Client &c, const std::string &reply);
    void write_out(Client &c);
    void read_in(Client &c);
    static long write_some(Client &c, const char *data, std::size_t size);
    static long read_some(Client &c, char *into, std::size_t size);
    static void close_client(Client &c);

    std::size_t max_clients_;
    std::chrono::milliseconds idle_grace_;
    SessionMaker make_session_;
    const char *frontend_;
    sysio::Socket listener_;
    short listener_revents_ = 0;
    std::size_t first_ = 0;        // the listener's entry in the loop's poll array
    std::vector<Client> clients_;
    int spare_fd_ = -1;            // given up to refuse a client when out of descriptors
    Clock::time_point accept_paused_until_{};  // out of descriptors with no spare
    CrowdCounts crowd_;
    Clock::time_point crowd_log_due_{};  // no summary line before this
};

}  // namespace rotorctl

#endif
