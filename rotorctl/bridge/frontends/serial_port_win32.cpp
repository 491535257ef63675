#include "serial_port.h"

#include "win32_sockets.h"  // socket_pair, system_error

#include <windows.h>

#include <cstring>
#include <thread>

namespace rotorctl {

// The COM handle is opened for overlapped I/O, so that one thread may wait
// in a read while the other writes. The reader ends its side of the pair
// when the port fails, which the serve loop reads as the port's end.
struct SerialPort::Impl {
    HANDLE h = INVALID_HANDLE_VALUE;
    HANDLE closing = nullptr;     // manual-reset event: close() has begun
    SOCKET loop = INVALID_SOCKET; // the serve loop's end, non-blocking
    SOCKET pump = INVALID_SOCKET; // the threads' end, blocking
    std::thread reader, writer;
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

// Port to loop: what comes, as it comes, until the port fails or closes.
void pump_in(HANDLE port, HANDLE closing, SOCKET pump) {
    OVERLAPPED ov{};
    ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    char buf[512];
    while (ov.hEvent) {
        ::ResetEvent(ov.hEvent);
        DWORD n = 0;
        if (!::ReadFile(port, buf, sizeof buf, &n, &ov)) {
            if (::GetLastError() != ERROR_IO_PENDING) break;
            const HANDLE waits[2] = {ov.hEvent, closing};
            if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                ::CancelIoEx(port, &ov);
                ::GetOverlappedResult(port, &ov, &n, TRUE);
                break;
            }
            if (!::GetOverlappedResult(port, &ov, &n, FALSE)) break;
        }
        // Nothing within the read time-out: read again.
        if (n > 0 && !send_all(pump, buf, n)) break;
    }
    if (ov.hEvent) ::CloseHandle(ov.hEvent);
    ::shutdown(pump, SD_SEND);
}

// Loop to port, until the loop's end closes. What the line does not take
// within the write time-out is lost, as on a line nobody listens to.
void pump_out(HANDLE port, SOCKET pump) {
    OVERLAPPED ov{};
    ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    char buf[512];
    while (ov.hEvent) {
        const int n = ::recv(pump, buf, sizeof buf, 0);
        if (n <= 0) break;
        ::ResetEvent(ov.hEvent);
        DWORD done = 0;
        if (!::WriteFile(port, buf, static_cast<DWORD>(n), &done, &ov) && ::GetLastError() == ERROR_IO_PENDING)
            ::GetOverlappedResult(port, &ov, &done, TRUE);
    }
    if (ov.hEvent) ::CloseHandle(ov.hEvent);
}

// 8N1 without flow control at the given speed. A read returns at once with
// what has come, or waits up to a second for the first byte; a write gives
// up after half a second.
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
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = 1000;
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
                                   FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = "cannot open " + name + ": " + rotorcommon::system_error("CreateFile");
        return false;
    }
    if (!configure(h, baud)) {
        error = "cannot open " + name + ": not a serial port (" + rotorcommon::system_error("SetCommState") + ")";
        ::CloseHandle(h);
        return false;
    }
    ::PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    SOCKET pair[2];
    std::string why;
    const HANDLE closing = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!closing) why = rotorcommon::system_error("CreateEvent");
    if (!closing || !rotorcommon::start_winsock(why) || !rotorcommon::socket_pair(pair, why)) {
        error = "cannot open " + name + ": " + why;
        if (closing) ::CloseHandle(closing);
        ::CloseHandle(h);
        return false;
    }
    u_long blocking = 0;
    ::ioctlsocket(pair[1], FIONBIO, &blocking);
    impl_ = new Impl;
    impl_->h = h;
    impl_->closing = closing;
    impl_->loop = pair[0];
    impl_->pump = pair[1];
    impl_->reader = std::thread(pump_in, h, closing, pair[1]);
    impl_->writer = std::thread(pump_out, h, pair[1]);
    device_ = name;
    return true;
}

void SerialPort::close() {
    if (impl_) {
        // The reader wakes at the event (or its send fails), the writer at
        // the closed socket.
        ::SetEvent(impl_->closing);
        ::closesocket(impl_->loop);
        if (impl_->reader.joinable()) impl_->reader.join();
        if (impl_->writer.joinable()) impl_->writer.join();
        ::closesocket(impl_->pump);
        ::CloseHandle(impl_->h);
        ::CloseHandle(impl_->closing);
        delete impl_;
        impl_ = nullptr;
    }
    device_.clear();
}

bool SerialPort::is_open() const { return impl_ != nullptr; }

rotorcommon::Socket SerialPort::wait_fd() const { return impl_ ? impl_->loop : rotorcommon::kNoSocket; }

long SerialPort::read(char *into, std::size_t size) {
    if (!impl_) return -1;
    return ::recv(impl_->loop, into, static_cast<int>(size > 65536 ? 65536 : size), 0);
}

long SerialPort::write(const char *data, std::size_t size) {
    if (!impl_) return -1;
    return ::send(impl_->loop, data, static_cast<int>(size > 65536 ? 65536 : size), 0);
}

}  // namespace rotorctl
