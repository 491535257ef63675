// Loading and unloading rotorlink.so hundreds of times with an open link:
// each unload closes the link as azel_free does, so no descriptor leaks and
// the port (or connection) is free again after every cycle.
#include "fake_controller.h"
#include "rotorlink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

using hardening::FakeController;
using hardening::open_fd_count;

// rotorlink.so sits next to the test programs.
std::string library_path() {
    char exe[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string();
    return dir.substr(0, dir.rfind('/')) + "/rotorlink.so";
}

struct Library {
    void *handle = nullptr;
    decltype(&azel_com_init) com_init = nullptr;
    decltype(&azel_eth_init) eth_init = nullptr;
    decltype(&azel_get_rotor_angle) get_rotor_angle = nullptr;

    bool load(const std::string &path) {
        handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return false;
        com_init = reinterpret_cast<decltype(com_init)>(::dlsym(handle, "azel_com_init"));
        eth_init = reinterpret_cast<decltype(eth_init)>(::dlsym(handle, "azel_eth_init"));
        get_rotor_angle = reinterpret_cast<decltype(get_rotor_angle)>(::dlsym(handle, "azel_get_rotor_angle"));
        return com_init && eth_init && get_rotor_angle;
    }
    // True when the library is really gone from the process afterwards.
    bool unload(const std::string &path) {
        if (::dlclose(handle) != 0) return false;
        handle = nullptr;
        void *still = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (still) ::dlclose(still);
        return still == nullptr;
    }
};

// The port can be had for exclusive use: opened, locked, and without the
// terminal's exclusive flag left behind (which would lock out non-root
// users; root itself ignores it, so it is read back rather than tried).
::testing::AssertionResult port_is_free(const std::string &name) {
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return ::testing::AssertionFailure() << "cannot open " << name;
    int exclusive = -1;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const bool queried = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    ::close(fd);
    if (!locked) return ::testing::AssertionFailure() << "port still locked";
    if (queried && exclusive != 0) return ::testing::AssertionFailure() << "exclusive flag left set";
    return ::testing::AssertionSuccess();
}

TEST(hardening_dlopen, load_unload_cycles_with_an_open_serial_link) {
    FakeController ctl(FakeController::Kind::pty);
    const std::string path = library_path();
    const int fds_before = open_fd_count();
    for (int cycle = 0; cycle < 300; ++cycle) {
        Library lib;
        ASSERT_TRUE(lib.load(path)) << ::dlerror();
        ASSERT_EQ(lib.com_init(ctl.pty_name().c_str(), 9600), AZEL_OK) << "cycle " << cycle;
        azel_angle_args a{1, 1, 1, 0.0f, 0};
        ASSERT_EQ(lib.get_rotor_angle(&a), AZEL_OK) << "cycle " << cycle;
        ASSERT_EQ(a.angle, hardening::angle_of(1));
        ASSERT_TRUE(lib.unload(path)) << "rotorlink.so stayed loaded after dlclose";
        ASSERT_EQ(open_fd_count(), fds_before) << "descriptor leaked in cycle " << cycle;
        ASSERT_TRUE(port_is_free(ctl.pty_name())) << "cycle " << cycle;
    }
    EXPECT_EQ(ctl.answered(), 300);
}

TEST(hardening_dlopen, load_unload_cycles_with_an_open_tcp_link) {
    FakeController ctl(FakeController::Kind::tcp);
    const std::string path = library_path();
    const int fds_before = open_fd_count();
    for (int cycle = 0; cycle < 200; ++cycle) {
        Library lib;
        ASSERT_TRUE(lib.load(path)) << ::dlerror();
        ASSERT_EQ(lib.eth_init("127.0.0.1", ctl.port()), AZEL_OK) << "cycle " << cycle;
        azel_angle_args a{1, 1, 2, 0.0f, 0};
        ASSERT_EQ(lib.get_rotor_angle(&a), AZEL_OK) << "cycle " << cycle;
        ASSERT_TRUE(lib.unload(path)) << "rotorlink.so stayed loaded after dlclose";
        // The controller sees the connection closed (its end of file can
        // take a moment to be noticed by its thread, which then closes its
        // own end, a descriptor of this process too).
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (ctl.open_connections() != 0 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(ctl.open_connections(), 0) << "connection left open by the unload in cycle " << cycle;
        ASSERT_EQ(open_fd_count(), fds_before) << "descriptor leaked in cycle " << cycle;
    }
    EXPECT_EQ(ctl.connections(), 200);
    EXPECT_EQ(ctl.answered(), 200);
}

}  // namespace
