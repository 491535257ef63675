#include "serial_port.h"

#include "win32_sockets.h"  // system_error

#include <windows.h>

#include <cstring>

namespace rotorctl {

struct SerialPort::Impl {
    HANDLE h = INVALID_HANDLE_VALUE;
};

namespace {

// "COMn" goes through the device namespace, so COM10 and above open too.
std::string device_for(const std::string &name) {
    if (name.size() > 3 && _strnicmp(name.c_str(), "COM", 3) == 0 &&
        name.find_first_not_of("0123456789", 3) == std::string::npos)
        return "\\\\.\\" + name;
    return name;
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
        error = "cannot open " + name + ": " + rotorcommon::system_error("CreateFile");
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Reads return at once with what has come; a write waits a little for
    // a slow line, then gives up on the rest.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = 100;
    bool ok = ::GetCommState(h, &dcb) != 0;
    if (ok) {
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
        ok = ::SetCommState(h, &dcb) && ::SetCommTimeouts(h, &timeouts);
    }
    if (!ok) {
        error = "cannot open " + name + ": not a serial port (" + rotorcommon::system_error("SetCommState") + ")";
        ::CloseHandle(h);
        return false;
    }
    ::PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    impl_ = new Impl;
    impl_->h = h;
    device_ = name;
    return true;
}

void SerialPort::close() {
    if (impl_) {
        ::CloseHandle(impl_->h);
        delete impl_;
        impl_ = nullptr;
    }
    device_.clear();
}

bool SerialPort::is_open() const { return impl_ != nullptr; }

int SerialPort::wait_fd() const { return -1; }

long SerialPort::read(char *into, std::size_t size) {
    if (!impl_) return -1;
    DWORD n = 0;
    if (!::ReadFile(impl_->h, into, static_cast<DWORD>(size), &n, nullptr)) return -1;
    return static_cast<long>(n);
}

long SerialPort::write(const char *data, std::size_t size) {
    if (!impl_) return -1;
    DWORD n = 0;
    if (!::WriteFile(impl_->h, data, static_cast<DWORD>(size), &n, nullptr) &&
        ::GetLastError() != ERROR_OPERATION_ABORTED)
        return -1;
    return static_cast<long>(n);
}

}  // namespace rotorctl
