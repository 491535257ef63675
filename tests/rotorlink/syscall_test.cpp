// System calls per get-angle, counted by perf on the raw_syscalls:sys_enter
// tracepoint around a client process that runs N and then 2N commands; the
// difference cancels loading, opening and exit. The controller answers
// about a millisecond late, as a real one does, so the reply is never
// there before the library waits for it.
#include "support/fake_controller.h"
#include "support/process.h"

#include "rotorlink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>

using namespace support;

namespace {

constexpr long kCommands = 100;

// Why perf cannot count system calls here, or empty when it can.
std::string perf_unusable() {
    const RunResult r = run({"perf", "stat", "-x,", "-e", "raw_syscalls:sys_enter", "--", "true"});
    if (r.exit_status == 127) return "perf is not installed";
    if (r.exit_status != 0 || r.err.find("raw_syscalls:sys_enter") == std::string::npos ||
        r.err.find("<not") != std::string::npos)
        return "perf cannot count raw_syscalls:sys_enter: " + r.err;
    return {};
}

// System calls of one client run of `count` commands, or -1 (with the
// reason in why) when the run failed.
long count_syscalls(const FakeController &ctl, long count, std::string &why) {
    const std::string where = ctl.transport() == Transport::tcp ? std::to_string(ctl.tcp_port()) : ctl.port_name();
    // A sanitizer build's leak check at exit makes a varying number of
    // calls of its own; the client goes without it.
    const char *asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options = std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0";
    const RunResult r = run({"env", asan_options, "perf", "stat", "-x,", "-e", "raw_syscalls:sys_enter", "--",
                             ROTORLINK_SYSCALL_CLIENT, transport_name(ctl.transport()), where, std::to_string(count)});
    why = r.err;
    if (r.exit_status != 0) return -1;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
        if (line.find(",raw_syscalls:sys_enter,") != std::string::npos) return std::stol(line);
    return -1;
}

struct Floor {
    Transport transport;
    long per_command;  // purge, write, then the waits and reads of a reply in one piece
};

void PrintTo(const Floor &floor, std::ostream *out) {
    *out << transport_name(floor.transport) << " at most " << floor.per_command;
}

class SyscallFloor : public ::testing::TestWithParam<Floor> {};

TEST_P(SyscallFloor, GetAngleInOnePieceStaysAtTheFloor) {
    const std::string why_not = perf_unusable();
    if (!why_not.empty()) GTEST_SKIP() << why_not;

    FakeController ctl(GetParam().transport);
    const Bytes reply = controller_reply(request(AZEL_REQ_GET_ROTOR_ANGLE, 12, {1, 0}));
    std::vector<Action> late(3 * kCommands, Action::Delay(reply, 1));
    ctl.script(std::move(late));

    std::string err;
    const long once = count_syscalls(ctl, kCommands, err);
    ASSERT_GE(once, 0) << err;
    const long twice = count_syscalls(ctl, 2 * kCommands, err);
    ASSERT_GE(twice, 0) << err;
    ASSERT_EQ(ctl.malformed(), 0);

    const double per_command = static_cast<double>(twice - once) / kCommands;
    std::printf("%s: %.2f system calls per get-angle (%ld for %ld commands, %ld for %ld)\n",
                transport_name(GetParam().transport), per_command, once, kCommands, twice, 2 * kCommands);
    // A stray call now and then (a signal, a page fault's retry) is allowed for; a
    // call more in every exchange is not.
    EXPECT_LE(per_command, static_cast<double>(GetParam().per_command) + 0.1);
}

std::string floor_case_name(const ::testing::TestParamInfo<Floor> &param_info) {
    return transport_name(param_info.param.transport);
}

INSTANTIATE_TEST_SUITE_P(Links, SyscallFloor, ::testing::Values(Floor{Transport::pty, 4}, Floor{Transport::tcp, 3}),
                         floor_case_name);

}  // namespace
