#include "serial_port.h"

#include "win32_sockets.h"  // socket_pair, system_error

#include <windows.h>

#include <cstring>
#include <thread>

namespace rotorctl {

// One thread pumps the port both ways: what the port has read goes to the
// pair, what the loop wrote to the pair goes to the port. The thread ends
// its side of the pair when the port fails, which the serve loop reads as
// the port's end, and ends itself when the loop's side closes.
struct SerialPort::Impl {
    HANDLE h = INVALID_HANDLE_VALUE;
    SOCKET loop = INVALID_SOCKET;  // the serve loop's end, non-blocking
    SOCKET pump = INVALID_SOCKET;  // the thread's end, blocking
    std::thread thread;
};

namespace {

// "COMn" goes through the device namespace, so COM10 and above open too.
std::string device_for(const std::string &name) {
    if (name.size() > 3 && _strnicmp(name.c_str(), "COM", 3) == 0 &&
        name.find_first_not_of("0123456789", 3) == std::string::npos)
        return "\\\\.\\" + name;
    return name;
}

bool send_all(SOCKET s, const char *data, DWORD size) {
    while (size > 0) {
        const int n = ::send(s, data, static_cast<int>(size), 0);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<DWORD>(n);
    }
    return true;
}

// Reads return at once, so the port is looked at every 10 ms while the
// loop is quiet, and at once again after it had something; output from the
// loop wakes the wait at once.
void pump(HANDLE port, SOCKET pair) {
    char in[512], out[512];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(port, in, sizeof in, &n, nullptr)) break;  // the port failed
        if (n > 0 && !send_all(pair, in, n)) break;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(pair, &readable);
        timeval wait{0, n > 0 ? 0 : 10000};
        const int ready = ::select(0, &readable, nullptr, nullptr, &wait);
        if (ready < 0) break;
        if (ready == 0) continue;
        const int m = ::recv(pair, out, sizeof out, 0);
        if (m <= 0) return;  // the loop's end closed
        // What the line does not take within the write time-out is lost, as
        // on a line nobody listens to.
        DWORD done = 0;
        ::WriteFile(port, out, static_cast<DWORD>(m), &done, nullptr);
    }
    ::shutdown(pair, SD_SEND);
}

// 8N1 without flow control at the given speed. A read returns at once with
// what has come; a write gives up after half a second.
bool configure(HANDLE h, unsigned baud) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(h, &dcb)) return false;
    dcb.BaudRate = baud;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.Parity = NOPARITY;
    dcb.ByteSize = 8;
    dcb.StopBits = ONESTOPBIT;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fAbortOnError = FALSE;
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = 500;
    return ::SetCommState(h, &dcb) && ::SetCommTimeouts(h, &timeouts);
}

}  // namespace

SerialPort::~SerialPort() { close(); }

bool SerialPort::open(const std::string &name, unsigned baud, std::string &error) {
    close();
    if (name.empty()) {
        error = "no serial port named";
        return false;
    }
    // Share mode 0: a port another program holds is not ours.
    const HANDLE h = ::CreateFileA(device_for(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = "cannot open " + name + ": " + sysio::system_error("CreateFile");
        return false;
    }
    if (!configure(h, baud)) {
        error = "cannot open " + name + ": not a serial port (" + sysio::system_error("SetCommState") + ")";
        ::CloseHandle(h);
        return false;
    }
    ::PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    SOCKET pair[2];
    std::string why;
    if (!sysio::start_winsock(why) || !sysio::socket_pair(pair, why)) {
        error = "cannot open " + name + ": " + why;
        ::CloseHandle(h);
        return false;
    }
    u_long blocking = 0;
    ::ioctlsocket(pair[1], FIONBIO, &blocking);
    impl_ = new Impl;
    impl_->h = h;
    impl_->loop = pair[0];
    impl_->pump = pair[1];
    impl_->thread = std::thread(pump, h, pair[1]);
    device_ = name;
    return true;
}

void SerialPort::close() {
    if (impl_) {
        // The thread sees our end close within its 10 ms wait (or its send
        // to it fails).
        ::closesocket(impl_->loop);
        if (impl_->thread.joinable()) impl_->thread.join();
        ::closesocket(impl_->pump);
        ::CloseHandle(impl_->h);
        delete impl_;
        impl_ = nullptr;
    }
    device_.clear();
}

bool SerialPort::is_open() const { return impl_ != nullptr; }

sysio::Socket SerialPort::wait_fd() const { return impl_ ? impl_->loop : sysio::kNoSocket; }

long SerialPort::read(char *into, std::size_t size) {
    if (!impl_) return -1;
    return ::recv(impl_->loop, into, static_cast<int>(size > 65536 ? 65536 : size), 0);
}

long SerialPort::write(const char *data, std::size_t size) {
    if (!impl_) return -1;
    return ::send(impl_->loop, data, static_cast<int>(size > 65536 ? 65536 : size), 0);
}

}  // namespace rotorctl
