#include "console.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace rotorctl {

namespace {

std::atomic<bool> g_interrupted{false};

extern "C" void on_interrupt(int) { g_interrupted.store(true); }

}  // namespace

void catch_interrupts() {
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool interrupt_seen() { return g_interrupted.load(); }

bool progress_line_fits() { return isatty(STDOUT_FILENO); }

}  // namespace rotorctl
