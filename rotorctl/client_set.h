// The bridge's clients: accepted, read into request lines, written to
// without blocking, and closed when done.
#ifndef ROTORCTL_CLIENT_SET_H
#define ROTORCTL_CLIENT_SET_H

#include <cstddef>
#include <deque>
#include <map>
#include <poll.h>
#include <string>
#include <vector>

namespace rotorctl {

struct ClientLine {
    int fd;
    std::string line;  // without its '\n'
};

class ClientSet {
public:
    ClientSet() = default;
    ClientSet(const ClientSet &) = delete;
    ClientSet &operator=(const ClientSet &) = delete;
    ~ClientSet();  // closes every client

    // Appends one poll entry per client.
    void poll_entries(std::vector<pollfd> &fds) const;
    // Takes a waiting connection, or closes it at once when full.
    void accept(int listener);
    // Writes pending output and reads input as poll reported for one client.
    void transfer(const pollfd &entry);
    // The next request line over all clients in arrival order, skipping
    // clients that are closing; false when there is none.
    bool next(ClientLine &out);
    // Sends a reply in one write; what the socket does not take now is kept
    // and sent when it can.
    void send(int fd, const std::string &reply);
    // Closes the client once its output is written.
    void close_after_output(int fd);
    // Closes the clients that are done and drops their queued lines.
    void reap();

private:
    struct Client {
        int fd = -1;
        std::string in, out;
        bool closing = false;  // close once out is written
    };
    void write_out(Client &c);
    void read_in(Client &c);

    std::map<int, Client> clients_;  // by descriptor
    std::deque<ClientLine> queue_;   // requests in arrival order, over all clients
};

}  // namespace rotorctl

#endif
