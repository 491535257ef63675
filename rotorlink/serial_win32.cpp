// Serial link over a Windows COM port: synchronous I/O bounded by
// COMMTIMEOUTS, opened for exclusive use.
#include "internal.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace rl {
namespace {

// "COMn" goes through the device namespace, so COM10 and above open too;
// any other name is used as given.
std::string device_for(const char *name) {
    const char *digits = name + 3;
    if (_strnicmp(name, "COM", 3) == 0 && *digits >= '1' && *digits <= '9' &&
        std::strspn(digits, "0123456789") == std::strlen(digits))
        return std::string("\\\\.\\") + name;
    return name;
}

class SerialLink final : public Link {
public:
    explicit SerialLink(HANDLE h) : h_(h) {}
    ~SerialLink() override {
        if (open()) ::CloseHandle(h_);
    }
    SerialLink(const SerialLink &) = delete;
    SerialLink &operator=(const SerialLink &) = delete;

    bool purge() override {
        if (open()) ::PurgeComm(h_, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
        return true;
    }

    // The write time-out bounds the whole count; what is still queued when
    // it runs out is abandoned.
    bool write(const std::uint8_t *data, std::size_t count, std::size_t &written) override {
        written = 0;
        if (!open()) return true;  // an unopened port takes nothing
        DWORD n = 0;
        if (!::WriteFile(h_, data, static_cast<DWORD>(count), &n, nullptr) &&
            ::GetLastError() != ERROR_OPERATION_ABORTED)
            return false;
        written = n;
        if (written < count) ::PurgeComm(h_, PURGE_TXABORT | PURGE_TXCLEAR);
        return true;
    }

    // The read time-out bounds the whole count.
    bool read(std::uint8_t *data, std::size_t count, std::size_t &received) override {
        received = 0;
        if (!open()) return true;
        DWORD n = 0;
        if (!::ReadFile(h_, data, static_cast<DWORD>(count), &n, nullptr) &&
            ::GetLastError() != ERROR_OPERATION_ABORTED)
            return false;
        received = n;
        if (received < count) ::PurgeComm(h_, PURGE_RXABORT);
        return true;
    }

private:
    bool open() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE h_;
};

// Exclusive (share mode 0), so a port another program holds is not ours.
// Only a handle that takes a line state and time-outs is a serial port.
HANDLE open_port(const std::string &device) {
    const HANDLE h = ::CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    COMMTIMEOUTS timeouts{};
    timeouts.ReadTotalTimeoutConstant = kIoTimeoutMs;
    timeouts.WriteTotalTimeoutConstant = kIoTimeoutMs;
    if (!::GetCommState(h, &dcb) || !::SetCommTimeouts(h, &timeouts)) {
        ::CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// 8N1, no flow control of either kind, DTR and RTS on. Whether the port
// accepts the settings does not change the result of the open.
void set_line(HANDLE h, std::int32_t baud_rate) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(h, &dcb)) return;
    dcb.BaudRate = static_cast<DWORD>(baud_rate);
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
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    ::SetCommState(h, &dcb);
}

}  // namespace

std::unique_ptr<Link> open_serial(const char *port_name, std::int32_t baud_rate, bool &opened) {
    const HANDLE h = open_port(device_for(port_name));
    opened = h != INVALID_HANDLE_VALUE;
    if (opened) set_line(h, baud_rate);
    return std::make_unique<SerialLink>(h);
}

}  // namespace rl
