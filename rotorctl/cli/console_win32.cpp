#include "console.h"

#include <windows.h>

#include <atomic>

namespace rotorctl {

namespace {

std::atomic<bool> g_interrupted{false};

// Runs on a thread the system starts for the event. Returning from a close,
// log-off or shutdown event ends the process, so those wait for the poll
// loop to see the flag and stop the rotors.
BOOL WINAPI on_console_event(DWORD event) {
    g_interrupted.store(true);
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) ::Sleep(4000);
    return TRUE;
}

}  // namespace

void catch_interrupts() { ::SetConsoleCtrlHandler(on_console_event, TRUE); }

bool interrupt_seen() { return g_interrupted.load(); }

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
