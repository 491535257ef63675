#include "console.h"
#include "options.h"

#include <windows.h>

namespace rotorctl {

const Platform kThisPlatform = kWindows;
const char *const kThisPlatformName = "Windows";

const char *const kSerialNames = "COMn, such as COM3 (COM10 and above too)";
const char *const kIdFileDefault = "%LOCALAPPDATA%\\rotorctl\\app-id";
const char *const kTokenFileDefault = "%LOCALAPPDATA%\\rotorctl\\http-token";
const char *const kFrontEndLinks =
    "  LINK is a COM port, such as one end of a virtual COM pair (com0com) whose\n"
    "  other end the tracker opens, at BAUD (9600 by default).";

// A console takes the escape only with virtual terminal processing on; a
// pipe or a file gets no progress line.
bool progress_line_fits() {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == INVALID_HANDLE_VALUE || !::GetConsoleMode(out, &mode)) return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
           ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace rotorctl
