#include "console.h"

#include <windows.h>

namespace rotorctl {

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
