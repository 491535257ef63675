// rotorlink.dll under Windows (Wine in CI), loaded with LoadLibraryA, against
// a scripted controller over TCP on 127.0.0.1 and over a COM port: request
// bytes, reply checks, time-outs, split and stale replies, the busy flag,
// the Winsock and COM specifics, and what the DLL exports and imports.
#include "win_fake_controller.h"
#include "win_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

using namespace support;

// Link names that are no serial port.
const std::vector<const char *> kNotAPort = {"COM199", "\\\\.\\COM198", "rotorlink-no-such-port", ""};

}  // namespace

#include "support/link_suite.h"

namespace {

INSTANTIATE_TEST_SUITE_P(Links, LinkTest, ::testing::Values(Transport::com, Transport::tcp),
                         transport_case_name<::testing::TestParamInfo<Transport>>);

// ---- TCP ----------------------------------------------------------------

// The ICMPv6 helper may be unusable (Wine's is a stub); the probe then falls
// back to a TCP connection, which the fake accepts.
TEST(TcpLink, Ipv6LoopbackIsReachable) {
    Library lib;
    FakeController ctl(Transport::tcp);
    const std::int32_t r = lib.eth_init("::1", ctl.tcp_port());
    EXPECT_TRUE(r == AZEL_OK || r == AZEL_HOST_UNREACHABLE) << r;
    if (r == AZEL_HOST_UNREACHABLE) GTEST_SKIP() << "no IPv6 loopback here";
}

// ---- COM port -----------------------------------------------------------

// Names the system does not give a serial port: a file is not a port.
TEST(SerialLink, AFileIsNotAPort) {
    const std::string path = program_folder() + "not-a-port.txt";
    const HANDLE f = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    ::CloseHandle(f);
    Library lib;
    EXPECT_EQ(lib.com_init(path.c_str(), 9600), AZEL_PORT_NOT_OPEN);
    ::DeleteFileA(path.c_str());
}

TEST(SerialLink, PortsAboveCom9OpenThroughTheDeviceNamespace) {
    const char *high = std::getenv("ROTORLINK_TEST_HIGH_COM");
    if (!high || bridged_com_port().empty()) GTEST_SKIP() << "no high COM port mapped in this run";
    FakeController ctl(Transport::com);
    Library lib;
    ASSERT_EQ(lib.com_init(high, 9600), AZEL_OK);
    float angle = 0;
    azel_angle_args a{1, 1, 0, angle, 0};
    EXPECT_EQ(lib.get_rotor_angle(&a), AZEL_OK);
}

bool under_wine() {
    return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// Share mode 0: a port another handle holds is not opened. Windows enforces
// that; Wine does not for COM ports.
TEST(SerialLink, PortHeldByAnotherHandleIsNotOpened) {
    if (bridged_com_port().empty()) GTEST_SKIP() << "no COM port bridged to a pseudo-terminal in this run";
    const std::string device = "\\\\.\\" + bridged_com_port();
    const HANDLE other = ::CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                       nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    Library lib;
    const std::int32_t r = lib.com_init(bridged_com_port().c_str(), 9600);
    ::CloseHandle(other);
    if (r == AZEL_OK && under_wine()) GTEST_SKIP() << "Wine does not enforce exclusive COM opens";
    EXPECT_EQ(r, AZEL_PORT_NOT_OPEN);
}

// ---- The DLL itself -----------------------------------------------------

TEST(Dll, UnloadClosesTheLinkAndReallyUnloads) {
    FakeController ctl(Transport::tcp);
    Library lib;
    ASSERT_EQ(lib.eth_init("127.0.0.1", ctl.tcp_port()), AZEL_OK);
    azel_logon_args a{1, 1, kExampleId};
    ASSERT_EQ(lib.logon(&a), AZEL_OK);
    EXPECT_FALSE(ctl.wait_peer_closed(100ms));
    EXPECT_TRUE(lib.unload());  // no azel_free
    EXPECT_TRUE(ctl.wait_peer_closed(2s));
    // Loaded again it starts with no link (and Winsock starts again).
    Library again;
    EXPECT_EQ(again.logon(&a), AZEL_ERROR);
    FakeController next(Transport::tcp);
    ASSERT_EQ(again.eth_init("127.0.0.1", next.tcp_port()), AZEL_OK);
    EXPECT_EQ(again.logon(&a), AZEL_OK);
}

const IMAGE_DATA_DIRECTORY &directory(HMODULE module, int which) {
    const auto *base = reinterpret_cast<const std::uint8_t *>(module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    return nt->OptionalHeader.DataDirectory[which];
}

TEST(Dll, ExportsExactlyTheEighteenFunctionsAtTheirOrdinals) {
    Library lib;
    const auto *base = reinterpret_cast<const std::uint8_t *>(lib.handle);
    const auto &dir = directory(lib.handle, IMAGE_DIRECTORY_ENTRY_EXPORT);
    ASSERT_NE(dir.VirtualAddress, 0u);
    const auto *exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + dir.VirtualAddress);
    const auto *names = reinterpret_cast<const DWORD *>(base + exports->AddressOfNames);
    const auto *ordinals = reinterpret_cast<const WORD *>(base + exports->AddressOfNameOrdinals);
    std::vector<std::pair<std::string, DWORD>> found;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        found.emplace_back(reinterpret_cast<const char *>(base + names[i]), exports->Base + ordinals[i]);
    std::sort(found.begin(), found.end());
    std::vector<std::pair<std::string, DWORD>> expected = {
#define ROTORLINK_ROW(name, ordinal) {"azel_" #name, ordinal},
        ROTORLINK_EXPORTS(ROTORLINK_ROW)
#undef ROTORLINK_ROW
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(exports->NumberOfFunctions, 18u);

#define ROTORLINK_BY_ORDINAL(name, ordinal)                                                                   \
    EXPECT_EQ(reinterpret_cast<void *>(::GetProcAddress(lib.handle, MAKEINTRESOURCEA(ordinal))),              \
              reinterpret_cast<void *>(lib.name))                                                             \
        << "azel_" #name;
    ROTORLINK_EXPORTS(ROTORLINK_BY_ORDINAL)
#undef ROTORLINK_BY_ORDINAL
}

// Linked with -static: nothing of the compiler's runtime beside the DLL.
TEST(Dll, ImportsOnlyWindowsSystemLibraries) {
    Library lib;
    const auto *base = reinterpret_cast<const std::uint8_t *>(lib.handle);
    const auto &dir = directory(lib.handle, IMAGE_DIRECTORY_ENTRY_IMPORT);
    ASSERT_NE(dir.VirtualAddress, 0u);
    const std::vector<std::string> system = {"kernel32.dll", "msvcrt.dll", "ws2_32.dll", "iphlpapi.dll",
                                             "advapi32.dll", "user32.dll"};
    int count = 0;
    for (auto *d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress); d->Name; ++d) {
        std::string name = reinterpret_cast<const char *>(base + d->Name);
        std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(::tolower(c)); });
        EXPECT_NE(std::find(system.begin(), system.end(), name), system.end()) << name;
        ++count;
    }
    EXPECT_GE(count, 3);
}

// The identifier comes from GetLocalTime: the milliseconds since
// 1899-12-30 it encodes lie between two readings of the local clock.
std::uint64_t local_ms_since_1899() {
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    FILETIME ft;
    ::SystemTimeToFileTime(&t, &ft);
    const std::uint64_t ticks = (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;  // 100 ns from 1601
    const std::uint64_t days_1601_to_1899 = 109205;
    return ticks / 10000 - days_1601_to_1899 * 86400000ull;
}

TEST(Dll, IdentifierEncodesTheLocalTime) {
    Library lib;
    const std::uint64_t before = local_ms_since_1899();
    azel_app_id id{};
    ASSERT_EQ(lib.new_app_id(&id), AZEL_OK);
    const std::uint64_t after = local_ms_since_1899();
    auto byte = [](std::uint32_t w, int i) { return std::uint64_t{(w >> (8 * i)) & 0xFF}; };
    // word1: b0 b7 b1 b3, word2: b5 b2 b4 b6
    const std::uint64_t n = byte(id.word1, 0) | byte(id.word1, 2) << 8 | byte(id.word2, 1) << 16 |
                            byte(id.word1, 3) << 24 | byte(id.word2, 2) << 32 | byte(id.word2, 0) << 40 |
                            byte(id.word2, 3) << 48 | byte(id.word1, 1) << 56;
    EXPECT_GE(n, before);
    EXPECT_LE(n, after);
}

}  // namespace
