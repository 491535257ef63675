#include "serial_port.h"

#include "pty_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rotorctl {

struct SerialPort::Impl {
    sysio::PtyPort pty;  // when we made one
    int device = -1;           // when the name was a device
    int fd() const { return device >= 0 ? device : pty.master(); }
};

namespace {

// Every one of kPortBauds.
bool speed_for(unsigned baud, speed_t &speed) {
    switch (baud) {
    case 300: speed = B300; return true;
    case 600: speed = B600; return true;
    case 1200: speed = B1200; return true;
    case 2400: speed = B2400; return true;
    case 4800: speed = B4800; return true;
    case 9600: speed = B9600; return true;
    case 19200: speed = B19200; return true;
    case 38400: speed = B38400; return true;
    case 57600: speed = B57600; return true;
    case 115200: speed = B115200; return true;
    default: return false;
    }
}

// Exclusive use (a port another program holds or locks is not ours), raw
// 8N1 without flow control, what was waiting thrown away.
int open_device(const std::string &path, unsigned baud, std::string &error) {
    speed_t speed = B0;
    if (!speed_for(baud, speed)) {
        error = path + ": no such line speed: " + std::to_string(baud);
        return -1;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    termios t{};
    const char *why = nullptr;
    if (!::isatty(fd) || ::tcgetattr(fd, &t) != 0)
        why = "not a serial port";
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0)
        why = "in use by another program";
    if (why) {
        error = "cannot open " + path + ": " + why;
        ::close(fd);
        return -1;
    }
    ::cfmakeraw(&t);
    t.c_cflag &= static_cast<tcflag_t>(~(PARENB | CSTOPB | CSIZE | CRTSCTS));
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | IXANY));
    // One byte at least and no timer: with nothing waiting a non-blocking
    // read is EAGAIN, and 0 only at a hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    ::tcsetattr(fd, TCSANOW, &t);
    ::tcflush(fd, TCIOFLUSH);
    return fd;
}

}  // namespace

SerialPort::~SerialPort() { close(); }

bool SerialPort::open(const std::string &name, unsigned baud, std::string &error) {
    close();
    if (name.empty()) {
        error = "no serial port named";
        return false;
    }
    impl_ = new Impl;
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
        impl_->device = open_device(name, baud, error);
        device_ = name;
    } else if (impl_->pty.open(name, error)) {
        device_ = impl_->pty.slave_path();
        made_pty_ = true;
    }
    if (impl_->fd() < 0 || (!made_pty_ && impl_->device < 0)) {
        close();
        return false;
    }
    return true;
}

void SerialPort::close() {
    if (impl_) {
        if (impl_->device >= 0) {
            // The exclusive flag belongs to the terminal, not to our
            // descriptor: clear it or nobody but root could open it again.
            ::ioctl(impl_->device, TIOCNXCL);
            ::close(impl_->device);
        }
        impl_->pty.close();
        delete impl_;
        impl_ = nullptr;
    }
    device_.clear();
    made_pty_ = false;
}

bool SerialPort::is_open() const { return impl_ != nullptr; }

sysio::Socket SerialPort::wait_fd() const { return impl_ ? impl_->fd() : -1; }

long SerialPort::read(char *into, std::size_t size) {
    if (!impl_) {
        errno = EBADF;
        return -1;
    }
    for (;;) {
        const ssize_t n = ::read(impl_->fd(), into, size);
        if (n > 0) return static_cast<long>(n);
        // A device at its end is gone; our own master never ends, we hold its slave.
        if (n == 0 && !made_pty_) return 0;
        if (n == 0) errno = EAGAIN;
        if (n < 0 && errno == EINTR) continue;
        // EIO on our pty: no tracker has its slave open; momentary.
        if (made_pty_ && errno == EIO) errno = EAGAIN;
        return -1;
    }
}

long SerialPort::write(const char *data, std::size_t size) {
    if (!impl_) {
        errno = EBADF;
        return -1;
    }
    for (;;) {
        const ssize_t n = ::write(impl_->fd(), data, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (made_pty_ && errno == EIO) errno = EAGAIN;
        return -1;
    }
}

}  // namespace rotorctl
