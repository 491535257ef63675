// Loading and unloading rotorlink.so hundreds of times with an open link:
// each unload closes the link as azel_free does, so no descriptor leaks and
// the port (or connection) is free again after every cycle.
#include "rotorlink.h"
#include "support/fake_controller.h"
#include "support/library.h"
#include "support/ports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace support;

class DlopenCycles : public ::testing::TestWithParam<Transport> {};

TEST_P(DlopenCycles, LoadUnloadWithAnOpenLink) {
    const Transport transport = GetParam();
    const int cycles = transport == Transport::pty ? 300 : 200;
    const std::uint16_t rotor = transport == Transport::pty ? 1 : 2;
    FakeController ctl(transport);
    const int fds_before = open_fd_count();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        Library lib;
        ASSERT_EQ(open_link(ctl, lib.com_init, lib.eth_init, 9600), AZEL_OK) << "cycle " << cycle;
        azel_angle_args a{1, 1, rotor, 0.0f, 0};
        ASSERT_EQ(lib.get_rotor_angle(&a), AZEL_OK) << "cycle " << cycle;
        ASSERT_EQ(a.angle, angle_of(rotor));
        ASSERT_TRUE(lib.unload()) << "rotorlink.so stayed loaded after dlclose";
        if (transport == Transport::tcp) {
            // The controller sees the connection closed (its end of file can
            // take a moment to be noticed by its thread, which then closes
            // its own end, a descriptor of this process too).
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (ctl.open_connections() != 0 && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(ctl.open_connections(), 0) << "connection left open by the unload in cycle " << cycle;
        }
        ASSERT_EQ(open_fd_count(), fds_before) << "descriptor leaked in cycle " << cycle;
        if (transport == Transport::pty) {
            std::string why;
            ASSERT_TRUE(serial_port_is_free(ctl.port_name(), &why)) << why << " in cycle " << cycle;
        }
    }
    EXPECT_EQ(ctl.answered(), cycles);
    if (transport == Transport::tcp) {
        EXPECT_EQ(ctl.connections(), cycles);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, DlopenCycles, ::testing::Values(Transport::pty, Transport::tcp),
                         transport_case_name<::testing::TestParamInfo<Transport>>);

}  // namespace
