// A pseudo-terminal that a client opens as if it were a serial port, with
// an optional symlink to its slave (POSIX only). The simulator serves the
// controller's side on one; the bridge's serial front ends serve trackers
// on theirs.
#ifndef SYSIO_PTY_PORT_H
#define SYSIO_PTY_PORT_H

#include <string>

namespace sysio {

class PtyPort {
public:
    PtyPort() = default;
    ~PtyPort();  // close()
    PtyPort(const PtyPort &) = delete;
    PtyPort &operator=(const PtyPort &) = delete;

    // Opens the master (non-blocking, close-on-exec), holds the slave open
    // in raw mode so that clients may close and reopen it without the
    // master hanging up, and with link not empty makes link a symlink to
    // the slave. A link left behind by a killed program (pointing at a
    // terminal that is gone, or at the slave just opened) is taken over;
    // anything else at link is left alone and refused. On failure returns
    // false with a one-line reason; what was opened stays until close().
    bool open(const std::string &link, std::string &error);
    // Removes the link if it still points at our slave (someone may have
    // replaced it meanwhile), then closes both ends. Safe to call twice.
    void close();

    int master() const { return master_; }
    const std::string &slave_path() const { return slave_path_; }
    const std::string &link() const { return link_; }  // empty: none made

private:
    int master_ = -1;
    int slave_keep_ = -1;
    std::string slave_path_;
    std::string link_;
};

}  // namespace sysio

#endif
