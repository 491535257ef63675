// A successful command, once the link is open, allocates nothing: the
// request and the reply live in the library's own buffers. This binary
// replaces the allocation functions with counting ones that count on the
// calling thread only (the controller's thread allocates as it likes).
#include "rotorlink.h"
#include "support/fake_controller.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ROTOR_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ROTOR_SANITIZED 1
#endif
#endif

namespace {
thread_local bool t_counting = false;
thread_local long t_allocations = 0;
inline void count() {
    if (t_counting) ++t_allocations;
}
}  // namespace

// The sanitizers bring their own malloc; there only operator new is counted.
#ifndef ROTOR_SANITIZED
extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);
void __libc_free(void *);

void *malloc(std::size_t n) {
    count();
    return __libc_malloc(n);
}
void *calloc(std::size_t n, std::size_t size) {
    count();
    return __libc_calloc(n, size);
}
void *realloc(void *p, std::size_t n) {
    count();
    return __libc_realloc(p, n);
}
void free(void *p) { __libc_free(p); }
void *aligned_alloc(std::size_t align, std::size_t n) {
    count();
    return __libc_memalign(align, n);
}
int posix_memalign(void **out, std::size_t align, std::size_t n) {
    count();
    void *p = __libc_memalign(align, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void *memalign(std::size_t align, std::size_t n) {
    count();
    return __libc_memalign(align, n);
}
}
#endif

void *operator new(std::size_t n) {
    count();
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n) { return operator new(n); }
void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
    count();
    return std::malloc(n ? n : 1);
}
void *operator new[](std::size_t n, const std::nothrow_t &t) noexcept { return operator new(n, t); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

namespace {

using support::FakeController;
using support::Transport;

// Allocations made on this thread while running f.
template <typename F>
long allocations_in(F &&f) {
    t_allocations = 0;
    t_counting = true;
    f();
    t_counting = false;
    return t_allocations;
}

TEST(Alloc, TheCounterSeesAllocations) {
    // Without this the test below could pass with a broken counter.
    std::string *s = nullptr;
    EXPECT_GE(allocations_in([&] { s = new std::string(100, 'x'); }), 1);
    delete s;
#ifndef ROTOR_SANITIZED
    void *p = nullptr;
    EXPECT_EQ(allocations_in([&] { p = std::malloc(24); }), 1);
    std::free(p);
#endif
}

class AllocOverLink : public ::testing::TestWithParam<Transport> {};

// Every command that awaits a reply, the first call included.
TEST_P(AllocOverLink, EveryCommandAllocatesNothing) {
    FakeController ctl(GetParam());
    ASSERT_EQ(support::open_link(ctl, azel_com_init, azel_eth_init), AZEL_OK);
    const azel_app_id id{1, 2};
    azel_logon_args logon{1, 1, id};
    azel_stop_args stop{1, 1, id, 1};
    azel_angle_args angle{1, 1, 1, 45.0f, 0};
    azel_angles_args angles{1, 1, 0, {10.0f, 20.0f}, 0};
    azel_config config{};
    azel_config_args config_args{1, 1, &config};
    azel_rotor_config rotor_config{};
    azel_rotor_config_args rotor_args{1, 1, 0, &rotor_config};
    std::uint8_t map[64] = {};
    azel_el_map_args map_args{1, 1, map, 0, 31};

    struct Call {
        const char *name;
        std::int32_t (*run)(void *);
        void *arg;
    };
    struct Args {
        azel_logon_args *logon;
        azel_stop_args *stop;
        azel_angle_args *angle;
        azel_angles_args *angles;
        azel_config_args *config;
        azel_rotor_config_args *rotor;
        azel_el_map_args *map;
        const azel_app_id *id;
    } a{&logon, &stop, &angle, &angles, &config_args, &rotor_args, &map_args, &id};
    const Call calls[] = {
        {"logon", [](void *p) { return azel_logon(static_cast<Args *>(p)->logon); }, &a},
        {"get_rotor_angle", [](void *p) { return azel_get_rotor_angle(static_cast<Args *>(p)->angle); }, &a},
        {"set_rotor_angle", [](void *p) { auto *x = static_cast<Args *>(p); return azel_set_rotor_angle(x->id, x->angle); }, &a},
        {"get_all_rotor_angles", [](void *p) { return azel_get_all_rotor_angles(static_cast<Args *>(p)->angles); }, &a},
        {"set_all_rotor_angles", [](void *p) { auto *x = static_cast<Args *>(p); return azel_set_all_rotor_angles(x->id, x->angles); }, &a},
        {"get_config", [](void *p) { return azel_get_config(static_cast<Args *>(p)->config); }, &a},
        {"set_config", [](void *p) { auto *x = static_cast<Args *>(p); return azel_set_config(x->id, x->config); }, &a},
        {"get_rotor_config", [](void *p) { return azel_get_rotor_config(static_cast<Args *>(p)->rotor); }, &a},
        {"set_rotor_config", [](void *p) { auto *x = static_cast<Args *>(p); return azel_set_rotor_config(x->id, x->rotor); }, &a},
        {"get_el_map", [](void *p) { return azel_get_el_map(static_cast<Args *>(p)->map); }, &a},
        {"stop_rotor", [](void *p) { return azel_stop_rotor(static_cast<Args *>(p)->stop); }, &a},
        {"stop_all_rotors", [](void *p) { return azel_stop_all_rotors(static_cast<Args *>(p)->logon); }, &a},
        {"logout", [](void *p) { return azel_logout(static_cast<Args *>(p)->logon); }, &a},
    };
    for (int round = 0; round < 3; ++round)
        for (const Call &c : calls) {
            std::int32_t r = AZEL_ERROR;
            const long n = allocations_in([&] { r = c.run(c.arg); });
            EXPECT_EQ(r, AZEL_OK) << c.name;
            EXPECT_EQ(n, 0) << c.name << " allocated in round " << round;
        }
    EXPECT_EQ(ctl.answered(), 3 * 13);
    EXPECT_EQ(azel_free(), AZEL_OK);
}

INSTANTIATE_TEST_SUITE_P(Links, AllocOverLink, ::testing::Values(Transport::tcp, Transport::pty),
                         support::transport_case_name<::testing::TestParamInfo<Transport>>);

}  // namespace
