// The port a serial front end is served on, without blocking.
//  - Linux: a path. A character device there (a USB serial adapter, one end
//    of a null-modem pair) is opened raw and for exclusive use; nothing
//    there, or a link a killed program left to a pseudo-terminal that is
//    gone, gets a pseudo-terminal of our own, linked at the path (removed
//    again at close) for the tracker to open as its serial port.
//  - Windows: a COM port name ("COM5"): one end of a virtual COM pair the
//    user installs (com0com) or a real port, opened for exclusive use. A COM
//    handle cannot be waited on with sockets, so it is read every turn:
//    reads return at once with what has come.
#ifndef ROTORCTL_FRONTENDS_SERIAL_PORT_H
#define ROTORCTL_FRONTENDS_SERIAL_PORT_H

#include <cstddef>
#include <string>

namespace rotorctl {

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();  // close()
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    // baud: the line speed of a device (8N1, no flow control); a
    // pseudo-terminal has none. On failure returns false with a one-line
    // reason naming the port; nothing stays open.
    bool open(const std::string &name, unsigned baud, std::string &error);
    void close();
    bool is_open() const;

    // What a poll loop waits on for input: a descriptor; -1 when the port
    // cannot be waited on (Windows) and is read every turn instead.
    int wait_fd() const;
    // Bytes read; 0 when none are waiting; -1 when the port failed (a USB
    // adapter unplugged).
    long read(char *into, std::size_t size);
    // Bytes taken; 0 when the port takes none now; -1 when it failed.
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
