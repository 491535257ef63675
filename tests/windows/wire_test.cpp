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

std::int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

const azel_app_id kExampleId{0x69040095u, 0x008F6903u};  // bytes 95 00 04 69 03 69 8F 00

class LinkTest : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override {
        if (GetParam() == Transport::com && bridged_com_port().empty())
            GTEST_SKIP() << "no COM port bridged to a pseudo-terminal in this run";
        ctl = std::make_unique<FakeController>(GetParam());
        if (GetParam() == Transport::com)
            ASSERT_EQ(lib.com_init(bridged_com_port().c_str(), 115200), AZEL_OK);
        else
            ASSERT_EQ(lib.eth_init("127.0.0.1", ctl->tcp_port()), AZEL_OK);
    }
    void TearDown() override { lib.free(); }
    std::int32_t get_angle(std::uint16_t rotor, float &angle) {
        azel_angle_args a{1, 1, rotor, angle, 0};
        const std::int32_t r = lib.get_rotor_angle(&a);
        angle = a.angle;
        return r;
    }

    Library lib;
    std::unique_ptr<FakeController> ctl;
};

std::string transport_name(const ::testing::TestParamInfo<Transport> &info) {
    return info.param == Transport::com ? "com" : "tcp";
}

struct RequestCase {
    const char *name;
    std::function<std::int32_t(Library &)> call;
    const char *expected;
};

azel_config g_zero_config{};
azel_rotor_config g_rotor_config{};

std::vector<RequestCase> request_cases() {
    static const azel_app_id zero{0, 0};
    return {
        {"logon", [](Library &l) { azel_logon_args a{1, 1, kExampleId}; return l.logon(&a); },
         "01 00 01 00 01 00 14 00 95 00 04 69 03 69 8F 00 00 00 00 08"},
        {"logout", [](Library &l) { azel_logon_args a{1, 1, kExampleId}; return l.logout(&a); },
         "01 00 01 00 02 00 14 00 95 00 04 69 03 69 8F 00 00 00 00 0B"},
        {"stop_all", [](Library &l) { azel_logon_args a{1, 1, kExampleId}; return l.stop_all_rotors(&a); },
         "01 00 01 00 10 00 14 00 95 00 04 69 03 69 8F 00 00 00 00 19"},
        {"stop_rotor", [](Library &l) { azel_stop_args a{1, 1, kExampleId, 1}; return l.stop_rotor(&a); },
         "01 00 01 00 0F 00 14 00 95 00 04 69 03 69 8F 00 00 00 01 07"},
        {"get_angle", [](Library &l) { azel_angle_args a{1, 1, 1, 0.0f, 1}; return l.get_rotor_angle(&a); },
         "01 00 01 00 0B 00 0C 00 01 00 00 06"},
        {"get_angles", [](Library &l) { azel_angles_args a{1, 1, 0, {0, 0}, 0}; return l.get_all_rotor_angles(&a); },
         "01 00 01 00 0D 00 0C 00 00 00 00 01"},
        {"set_angle",
         [](Library &l) { azel_angle_args a{1, 1, 1, 90.0f, 1}; return l.set_rotor_angle(&kExampleId, &a); },
         "01 00 01 00 0C 00 18 00 95 00 04 69 03 69 8F 00 00 00 B4 42 01 00 01 FF"},
        {"set_angles",
         [](Library &l) { azel_angles_args a{1, 1, 0, {10.0f, 20.0f}, 0}; return l.set_all_rotor_angles(&zero, &a); },
         "01 00 01 00 0E 00 1C 00 00 00 00 00 00 00 00 00 00 00 20 41 00 00 A0 41 00 00 00 92"},
        {"get_config", [](Library &l) { azel_config_args a{1, 1, &g_zero_config}; return l.get_config(&a); },
         "01 00 01 00 09 00 0C 00 00 00 00 05"},
        {"set_config", [](Library &l) { azel_config_args a{1, 1, &g_zero_config}; return l.set_config(&zero, &a); },
         "01 00 01 00 0A 00 20 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 2A 00"},
        {"get_rotor_config",
         [](Library &l) { azel_rotor_config_args a{1, 1, 1, &g_rotor_config}; return l.get_rotor_config(&a); },
         "01 00 01 00 03 00 0C 00 01 00 00 0E"},
        {"set_rotor_config",
         [](Library &l) {
             azel_rotor_config c{};
             c.min_angle = -180.0f;
             c.max_angle = 540.0f;
             c.reserved[0] = 0xA5;
             azel_rotor_config_args a{1, 1, 1, &c};
             return l.set_rotor_config(&zero, &a);
         },
         "01 00 01 00 04 00 38 00 00 00 00 00 00 00 00 00 00 00 34 C3 00 00 07 44 00 00 00 00 00 00 00 00"
         " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 A5 00 01 00 00 2C"},
        {"get_el_map",
         [](Library &l) {
             std::uint8_t map[16] = {};
             azel_el_map_args a{1, 1, map, 3, 9};
             return l.get_el_map(&a);
         },
         "01 00 01 00 05 00 10 00 00 00 00 00 00 00 00 15"},
    };
}

// The records' layout differs between 32-bit and 64-bit hosts; the bytes
// on the wire must not.
TEST_P(LinkTest, EveryRequestHasItsExactBytesAndAZeroXor) {
    for (const auto &c : request_cases()) {
        SCOPED_TRACE(c.name);
        const std::size_t before = ctl->request_count();
        EXPECT_EQ(c.call(lib), AZEL_OK);
        ASSERT_TRUE(ctl->wait_requests(before + 1, 2s));
        const Bytes sent = ctl->requests().back();
        EXPECT_EQ(to_hex(sent), to_hex(hex(c.expected)));
        EXPECT_EQ(xor_of(sent), 0);
    }
}

Bytes angle_reply() { return hex("01 00 01 00 0B 80 10 00 00 00 B4 42 00 00 00 6D"); }  // rotor 0, 90.0

Bytes with(Bytes r, std::size_t at, std::uint8_t value, bool keep_xor = true) {
    r[at] = value;
    if (keep_xor) reseal(r, r.size() - 1);
    return r;
}

TEST_P(LinkTest, ReplyChecksRunInOrderAndCopyOnlyOnSuccess) {
    struct Case {
        const char *name;
        Bytes reply;
        std::int32_t result;
    };
    const std::vector<Case> cases = {
        {"valid", angle_reply(), AZEL_OK},
        {"echo lacks bit 15", with(angle_reply(), 5, 0x00), AZEL_BAD_REPLY},
        {"other rotor echoed", with(angle_reply(), 12, 0x01), AZEL_BAD_REPLY},
        {"one byte corrupted", with(angle_reply(), 10, 0xB5, false), AZEL_BAD_REPLY},
        {"status 1", with(angle_reply(), 14, 1), AZEL_DEVICE_IN_USE},
        {"status 3", with(angle_reply(), 14, 3), AZEL_BAD_PARAM},
        {"status 200", with(angle_reply(), 14, 200), AZEL_ERROR},
        {"bad checksum outranks status", with(with(angle_reply(), 14, 1), 9, 0x11, false), AZEL_BAD_REPLY},
        {"length word above 528", with(with(angle_reply(), 6, 0x11), 7, 0x02), AZEL_BAD_REPLY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ctl->script({Action::Reply(c.reply)});
        float angle = -1.0f;
        EXPECT_EQ(get_angle(0, angle), c.result);
        EXPECT_EQ(angle, c.result == AZEL_OK ? 90.0f : -1.0f);
    }
}

TEST_P(LinkTest, ConfigBlockTravelsByteForByteBothWays) {
    Bytes rotor = make_reply(0x03, 48, 46);
    for (std::size_t i = 8; i < 46; ++i) rotor[i] = static_cast<std::uint8_t>(0x80 + i);
    reseal(rotor, 47);
    ctl->script({Action::Reply(rotor)});
    azel_rotor_config rc;
    std::memset(&rc, 0xEE, sizeof rc);
    azel_rotor_config_args ra{1, 1, 1, &rc};
    ASSERT_EQ(lib.get_rotor_config(&ra), AZEL_OK);
    EXPECT_EQ(0, std::memcmp(&rc, &rotor[8], 36));  // reserved bytes included
    EXPECT_EQ(lib.set_rotor_config(&kExampleId, &ra), AZEL_OK);
    const Bytes set = ctl->requests().back();
    EXPECT_EQ(to_hex(Bytes(set.begin() + 16, set.begin() + 52)), to_hex(Bytes(rotor.begin() + 8, rotor.begin() + 44)));
}

TEST_P(LinkTest, SilentOrHeaderOnlyControllerCostsAboutOneSecond) {
    for (auto action : {Action::Silent(), Action::HeaderOnly(angle_reply())}) {
        ctl->script({action});
        float angle = -1.0f;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(get_angle(0, angle), AZEL_RECV_FAILED);
        const auto took = elapsed_ms(start);
        std::printf("silent controller (%s): %lld ms\n", GetParam() == Transport::com ? "com" : "tcp",
                    static_cast<long long>(took));
        EXPECT_GE(took, 950);
        EXPECT_LT(took, 2500);
        EXPECT_EQ(angle, -1.0f);
    }
}

TEST_P(LinkTest, ReplyInSeveralPiecesIsGathered) {
    ctl->script({Action::Split(angle_reply(), 150)});
    float angle = 0;
    EXPECT_EQ(get_angle(0, angle), AZEL_OK);
    EXPECT_EQ(angle, 90.0f);
}

TEST_P(LinkTest, LateTailOfAnEarlierReplyIsDiscarded) {
    Bytes late = angle_reply();
    const float eleven = 11.0f;
    std::memcpy(&late[8], &eleven, 4);
    reseal(late, 15);
    ctl->script({Action::Delay(late, 1200), Action::Reply(angle_reply())});
    float angle = 0;
    EXPECT_EQ(get_angle(0, angle), AZEL_RECV_FAILED);
    std::this_thread::sleep_for(500ms);  // the late reply is now waiting on the link
    EXPECT_EQ(get_angle(0, angle), AZEL_OK);
    EXPECT_EQ(angle, 90.0f);
}

TEST_P(LinkTest, SecondCallerIsBusyWhileAnExchangeRuns) {
    ctl->script({Action::Delay(angle_reply(), 600)});
    std::int32_t first = -100;
    float first_angle = 0;
    std::thread t([&] { first = get_angle(0, first_angle); });
    ASSERT_TRUE(ctl->wait_requests(1, 2s));
    float angle = 0;
    azel_app_id id{};
    EXPECT_EQ(get_angle(0, angle), AZEL_BUSY);
    EXPECT_EQ(lib.free(), AZEL_BUSY);
    EXPECT_EQ(lib.eth_init("127.0.0.1", 1), AZEL_BUSY);
    EXPECT_EQ(lib.new_app_id(&id), AZEL_OK);
    t.join();
    EXPECT_EQ(first, AZEL_OK);
    EXPECT_EQ(first_angle, 90.0f);
    EXPECT_EQ(ctl->request_count(), 1u);
}

TEST_P(LinkTest, ZeroFrameWordSendsWithoutWaiting) {
    ctl->set_silent_by_default(true);
    azel_logon_args a{0, 1, kExampleId};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lib.logon(&a), AZEL_OK);
    EXPECT_LT(elapsed_ms(start), 500);
    ASSERT_TRUE(ctl->wait_requests(1, 2s));
    EXPECT_EQ(ctl->requests().back().size(), 20u);
}

INSTANTIATE_TEST_SUITE_P(Links, LinkTest, ::testing::Values(Transport::com, Transport::tcp), transport_name);

// ---- TCP ----------------------------------------------------------------

TEST(TcpLink, DroppedConnectionGivesReceiveThenSendFailure) {
    Library lib;
    FakeController ctl(Transport::tcp);
    ASSERT_EQ(lib.eth_init("127.0.0.1", ctl.tcp_port()), AZEL_OK);
    ctl.script({Action::Close()});
    azel_logon_args a{1, 1, kExampleId};
    EXPECT_EQ(lib.logon(&a), AZEL_RECV_FAILED);
    std::this_thread::sleep_for(100ms);
    std::int32_t r = AZEL_OK;
    for (int i = 0; i < 3 && r != AZEL_SEND_FAILED; ++i) r = lib.logon(&a);
    EXPECT_EQ(r, AZEL_SEND_FAILED);
}

TEST(TcpLink, RefusedConnectionStillOpensAndFailsAtTheFirstCommand) {
    Library lib;
    int port;
    {
        FakeController gone(Transport::tcp);
        port = gone.tcp_port();
    }
    ASSERT_EQ(lib.eth_init("127.0.0.1", port), AZEL_OK);  // the echo probe answers
    azel_logon_args a{1, 1, kExampleId};
    EXPECT_EQ(lib.logon(&a), AZEL_SEND_FAILED);
}

TEST(TcpLink, PortAndHostAreCheckedBeforeAnyConnection) {
    Library lib;
    for (int port : {0, -5}) EXPECT_EQ(lib.eth_init("127.0.0.1", port), AZEL_BAD_PARAM);
    EXPECT_EQ(lib.eth_init("no-such-host.invalid", 23), AZEL_HOST_UNREACHABLE);
    EXPECT_EQ(lib.eth_init(nullptr, 23), AZEL_ERROR);
}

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

TEST(SerialLink, MissingPortLeavesAnUnopenedLinkThatSendsNothing) {
    Library lib;
    for (const char *name : {"COM199", "\\\\.\\COM198", "rotorlink-no-such-port", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(lib.com_init(name, 115200), AZEL_PORT_NOT_OPEN);
        azel_logon_args a{1, 1, kExampleId};
        EXPECT_EQ(lib.logon(&a), AZEL_SEND_FAILED);
    }
    EXPECT_EQ(lib.free(), AZEL_OK);
}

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
