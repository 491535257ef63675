// The port a serial front end is served on, without blocking.
//  - Linux: a path. A character device there (a USB serial adapter, one end
//    of a null-modem pair) is opened raw and for exclusive use; nothing
//    there, or a link a killed program left to a pseudo-terminal that is
//    gone, gets a pseudo-terminal of our own, linked at the path (removed
//    again at close) for the tracker to open as its serial port.
//  - Windows: a COM port name ("COM5"): one end of a virtual COM pair the
//    user installs (com0com) or a real port, opened for exclusive use.
//    WSAPoll takes sockets only, so two threads pump the port through a
//    connected pair of loopback sockets, and the serve loop polls and reads
//    and writes its end of the pair as it does any client's socket.
#ifndef ROTORCTL_FRONTENDS_SERIAL_PORT_H
#define ROTORCTL_FRONTENDS_SERIAL_PORT_H

#include "sysio.h"

#include <cstddef>
#include <string>

namespace rotorctl {

// The line speeds a port may be given (8N1, no flow control).
constexpr unsigned kPortBauds[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr unsigned kDefaultPortBaud = 9600;

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();  // close()
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    // baud: the line speed of a device, one of kPortBauds; a
    // pseudo-terminal has none. On failure returns false with a one-line
    // reason naming the port; nothing stays open.
    bool open(const std::string &name, unsigned baud, std::string &error);
    void close();
    bool is_open() const;

    // What a poll loop waits on for input and output.
    sysio::Socket wait_fd() const;
    // As recv_some and send_some: bytes moved; 0 from read when the port is
    // gone (a USB adapter unplugged); -1 when nothing moves now or it
    // failed, would_block() telling which. No tracker holding our
    // pseudo-terminal open is "nothing now".
    long read(char *into, std::size_t size);
    long write(const char *data, std::size_t size);

    // Where the tracker finds it: the pseudo-terminal's slave (its link is
    // the name given) or the device.
    const std::string &device() const { return device_; }
    bool made_pty() const { return made_pty_; }

private:
    struct Impl;
    Impl *impl_ = nullptr;
    std::string device_;
    bool made_pty_ = false;
};

}  // namespace rotorctl

#endif
