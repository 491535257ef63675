// Several threads hammer commands on one link while another thread closes
// and reopens it. The controller checks that requests never overlap; the
// threads check that every result is one the rules allow, that data come
// back right, and that a caller's record is touched only on AZEL_OK. Built
// under ThreadSanitizer and AddressSanitizer too, where races and uses of a
// released link are reported.
#include "rotorlink.h"
#include "support/fake_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using support::FakeController;
using support::Transport;

struct Tally {
    std::atomic<long> ok{0}, busy{0}, no_link{0}, wrong_data{0}, touched{0}, unexpected{0};
    std::atomic<int> last_unexpected{0};
};

// One command of a small mix, chosen by i; counts its outcome.
void one_command(int thread_index, long i, Tally &t) {
    const auto rotor = static_cast<std::uint16_t>(thread_index);
    std::int32_t r = AZEL_ERROR;
    bool right = true, untouched = true;
    switch (i % 4) {
    case 0: {
        azel_angle_args a{1, 1, rotor, -1.0f, 0};
        r = azel_get_rotor_angle(&a);
        if (r == AZEL_OK) right = a.angle == support::angle_of(rotor);
        else untouched = a.angle == -1.0f;
        break;
    }
    case 1: {
        azel_config c;
        std::memset(&c, 0xEE, sizeof c);
        azel_config_args args{1, 1, &c};
        r = azel_get_config(&args);
        const auto *b = reinterpret_cast<const std::uint8_t *>(&c);
        for (int k = 0; k < 13; ++k) {
            if (r == AZEL_OK && b[k] != support::config_byte(k)) right = false;
            if (r != AZEL_OK && b[k] != 0xEE) untouched = false;
        }
        break;
    }
    case 2: {
        std::uint8_t map[40];
        std::memset(map, 0xEE, sizeof map);
        azel_el_map_args args{1, 1, map, 2, 20};
        r = azel_get_el_map(&args);
        for (int k = 0; k < 40; ++k) {
            const bool filled = r == AZEL_OK && k >= 2 && k <= 20;
            if (map[k] != (filled ? support::map_byte(k - 2) : 0xEE)) (r == AZEL_OK ? right : untouched) = false;
        }
        break;
    }
    default: {
        const azel_app_id id{0x11223344u, 0x55667788u};
        const azel_angle_args a{1, 1, rotor, 12.5f, 0};
        r = azel_set_rotor_angle(&id, &a);
        break;
    }
    }
    if (r == AZEL_OK) ++t.ok;
    else if (r == AZEL_BUSY) ++t.busy;
    else if (r == AZEL_ERROR) ++t.no_link;  // between azel_free and the reopen
    else {
        ++t.unexpected;
        t.last_unexpected = r;
    }
    if (!right) ++t.wrong_data;
    if (!untouched) ++t.touched;
}

// Waits until the threads have completed `more` further commands; false
// when they make no progress at all for a long while (a deadlock).
bool wait_for_progress(const Tally &t, long more) {
    const long target = t.ok.load() + more;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (t.ok.load() < target) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::yield();
    }
    return true;
}

// Several threads hammer commands while the link is closed and reopened.
class ConcurrencyOverLink : public ::testing::TestWithParam<Transport> {};

TEST_P(ConcurrencyOverLink, CommandsWhileTheLinkIsFreedAndReopened) {
    const Transport transport = GetParam();
    FakeController ctl(transport);
    auto open = [&] { return support::open_link(ctl, azel_com_init, azel_eth_init); };
    ASSERT_EQ(open(), AZEL_OK);

    constexpr int kThreads = 4;
    constexpr int kReopens = 25;
    Tally t;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k)
        threads.emplace_back([k, &t, &stop] {
            for (long i = k; !stop.load(); ++i) one_command(k, i, t);
        });

    // Close and reopen the link under the running commands. Both calls are
    // refused with AZEL_BUSY while a command is inside an exchange.
    long free_busy = 0, open_busy = 0, other = 0;
    bool progress = true;
    for (int n = 0; n < kReopens && progress; ++n) {
        progress = wait_for_progress(t, 40);
        std::int32_t r;
        while ((r = azel_free()) == AZEL_BUSY) ++free_busy;
        if (r != AZEL_OK) ++other;
        while ((r = open()) == AZEL_BUSY) ++open_busy;
        if (r != AZEL_OK) ++other;
    }
    progress = progress && wait_for_progress(t, 40);
    stop = true;
    for (auto &th : threads) th.join();
    EXPECT_TRUE(progress) << "commands stopped completing";
    EXPECT_EQ(azel_free(), AZEL_OK);

    EXPECT_EQ(other, 0) << "azel_free or the open call failed";
    EXPECT_EQ(t.unexpected.load(), 0) << "last unexpected result " << t.last_unexpected.load();
    EXPECT_EQ(t.wrong_data.load(), 0) << "a command got another command's reply";
    EXPECT_EQ(t.touched.load(), 0) << "a record changed on a result other than AZEL_OK";
    EXPECT_GT(t.busy.load(), 0) << "the threads never met: the test proved nothing";
    EXPECT_EQ(ctl.overlaps(), 0) << "a request arrived before the previous one was answered";
    EXPECT_EQ(ctl.malformed(), 0) << "the controller received interleaved or broken requests";
    // Every answered request became exactly one AZEL_OK, and no AZEL_OK came
    // without an answer.
    EXPECT_EQ(ctl.answered(), t.ok.load());
    if (transport == Transport::tcp) {
        EXPECT_EQ(ctl.connections(), kReopens + 1);
    }
    ::testing::Test::RecordProperty("commands_ok", std::to_string(t.ok.load()));
    ::testing::Test::RecordProperty("commands_busy", std::to_string(t.busy.load()));
    ::testing::Test::RecordProperty("free_busy", std::to_string(free_busy));
    ::testing::Test::RecordProperty("open_busy", std::to_string(open_busy));
}

INSTANTIATE_TEST_SUITE_P(Links, ConcurrencyOverLink, ::testing::Values(Transport::tcp, Transport::pty),
                         support::transport_case_name<::testing::TestParamInfo<Transport>>);

// Commands from several threads on a link that stays open: one exchange at
// a time, the rest AZEL_BUSY, every reply to the command that asked.
TEST(Concurrency, TcpCommandsFromManyThreadsOnOneLink) {
    FakeController ctl(Transport::tcp);
    ASSERT_EQ(azel_eth_init("127.0.0.1", ctl.tcp_port()), AZEL_OK);
    Tally t;
    std::vector<std::thread> threads;
    for (int k = 0; k < 6; ++k)
        threads.emplace_back([k, &t] {
            for (long i = 0; i < 1500; ++i) one_command(k, i, t);
        });
    for (auto &th : threads) th.join();
    EXPECT_EQ(azel_free(), AZEL_OK);
    EXPECT_EQ(t.unexpected.load() + t.no_link.load(), 0);
    EXPECT_EQ(t.wrong_data.load(), 0);
    EXPECT_EQ(t.touched.load(), 0);
    EXPECT_EQ(t.ok.load() + t.busy.load(), 6 * 1500);
    EXPECT_GT(t.busy.load(), 0);
    EXPECT_EQ(ctl.overlaps(), 0);
    EXPECT_EQ(ctl.malformed(), 0);
    EXPECT_EQ(ctl.answered(), t.ok.load());
    EXPECT_EQ(ctl.connections(), 1);
}

}  // namespace
