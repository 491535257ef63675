// Serial link over a POSIX terminal device: termios, poll, no lock file.
#include "fd_posix.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <utility>

namespace rl {
namespace {

speed_t speed_for(std::int32_t baud) {
    switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1152000: return B1152000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    case 2500000: return B2500000;
    case 3000000: return B3000000;
    case 3500000: return B3500000;
    case 4000000: return B4000000;
    default: return B0;
    }
}

// "COMn" (n from 1) names the n-th serial port, /dev/ttyS(n-1); any other
// name is a device path and is used as given.
std::string device_for(const char *name) {
    if (std::strncmp(name, "COM", 3) == 0 && name[3] >= '1' && name[3] <= '9') {
        char *end = nullptr;
        const long n = std::strtol(name + 3, &end, 10);
        if (*end == '\0' && n >= 1 && n <= 256) return "/dev/ttyS" + std::to_string(n - 1);
    }
    return name;
}

// The descriptor is non-blocking; the transfer loop waits in poll().
class SerialLink final : public Link {
public:
    explicit SerialLink(Fd fd) : fd_(std::move(fd)) {}
    ~SerialLink() override {
        if (!fd_) return;
        // The exclusive flag belongs to the terminal, not to our descriptor:
        // clear it or nobody but root could open the port again.
        ::ioctl(fd_.get(), TIOCNXCL);
        ::flock(fd_.get(), LOCK_UN);
    }
    SerialLink(const SerialLink &) = delete;
    SerialLink &operator=(const SerialLink &) = delete;

    bool purge() override {
        if (fd_) ::tcflush(fd_.get(), TCIOFLUSH);
        return true;
    }

    bool write(const std::uint8_t *data, std::size_t count, std::size_t &written) override {
        written = 0;
        if (!fd_) return true;  // an unopened port takes nothing
        // The output queue is empty after the purge: the write goes first.
        const Moved m = transfer(fd_.get(), POLLOUT, ZeroCount::would_block, WaitFirst::no, count,
                                 [&](std::size_t done) { return ::write(fd_.get(), data + done, count - done); });
        written = m.count;
        if (m.failed) return false;
        if (written < count) ::tcflush(fd_.get(), TCOFLUSH);  // abandon what is still queued
        return true;
    }

    bool read(std::uint8_t *data, std::size_t count, std::size_t &received) override {
        return read_at_least(data, count, count, received);
    }

    // A reply is never there the moment the request has gone (at 115200
    // baud the request alone takes about a millisecond to leave), so every
    // read follows a poll() that found input, and takes all there is.
    bool read_at_least(std::uint8_t *data, std::size_t minimum, std::size_t capacity,
                       std::size_t &received) override {
        received = 0;
        if (!fd_) return true;
        const Moved m = transfer(fd_.get(), POLLIN, ZeroCount::would_block, WaitFirst::yes, minimum,
                                 [&](std::size_t done) { return ::read(fd_.get(), data + done, capacity - done); });
        received = m.count;
        return !m.failed;
    }

private:
    Fd fd_;
};

Fd open_port(const std::string &device) {
    Fd fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return fd;
    termios tio{};
    // Exclusive use: a port another program holds (or locks) is not ours.
    if (!::isatty(fd.get()) || ::tcgetattr(fd.get(), &tio) != 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 ||
        ::ioctl(fd.get(), TIOCEXCL) != 0)
        fd.reset();
    return fd;
}

// Raw 8N1, no flow control of either kind. Whether the port accepts the
// settings does not change the result of the open.
void set_line(int fd, std::int32_t baud_rate) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return;
    ::cfmakeraw(&tio);
    tio.c_cflag &= static_cast<tcflag_t>(~(PARENB | CSTOPB | CSIZE | CRTSCTS));
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | IXANY));
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    const speed_t speed = speed_for(baud_rate);
    if (speed != B0) {
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
    }
    ::tcsetattr(fd, TCSANOW, &tio);
}

}  // namespace

std::unique_ptr<Link> open_serial(const char *port_name, std::int32_t baud_rate, bool &opened) {
    Fd fd = open_port(device_for(port_name));
    opened = static_cast<bool>(fd);
    if (opened) set_line(fd.get(), baud_rate);
    return std::make_unique<SerialLink>(std::move(fd));
}

}  // namespace rl
