// Fuzz target: drives the 13 command exports (and the map writer, which
// must do nothing) with arbitrary reply bytes served by an in-memory link
// below the exchange, and checks each result against an independent model
// of the reply rules.
//
// Input: a sequence of steps, each an 11-byte step header followed by the
// step's reply bytes.
//   byte 0    command index (low 7 bits, modulo 13); bit 7: call while the
//             busy flag is held by someone else
//   byte 1    bit 0/1: frame word 1/2 is zero; bit 2: the link takes one
//             byte less than the request; bits 3-4: link failure
//             (1 purge, 2 write, 3 read); bit 5: no link; bit 6: null
//             record; bit 7: null block / identifier / map pointer
//   bytes 2-3 p: rotor number, or first map index (little-endian)
//   bytes 4-5 q: last map index; also seeds the caller's data
//   bytes 6-7 reply length L: the number of reply bytes that follow
//   bytes 8-9 D: how many of them arrive in time; a read asking beyond D
//             comes back short, as one whose wait ran out
//   byte 10   bit 0: the link failure is an exception, not a false return;
//             bit 1: a read failure spares the header and hits the rest
//
// Checks per step: the result is one of the ten codes and equals the
// model's; every request has exactly the bytes the records make (header,
// payload, checksum) and is preceded by a purge; the reply is read as
// header then rest, in place, inside the reply buffer; the caller's
// records change only on AZEL_OK and then exactly by the reply's bytes; the
// map copy stays inside first..last (guard bytes around the buffer); the
// busy flag is clear afterwards. Under
// AddressSanitizer the reply buffer beyond the bytes received is poisoned,
// so reading past the reply's own bytes is reported.

#include "internal.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROTOR_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ROTOR_FUZZ_ASAN 1
#endif
#ifdef ROTOR_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#define ROTOR_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ROTOR_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ROTOR_POISON(p, n) ((void)(p), (void)(n))
#define ROTOR_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr std::size_t kStepHeader = 11;
constexpr int kMaxSteps = 16;
constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kGuardByte = 0xA5;

enum Cmd {
    kLogon, kLogout, kStopRotor, kStopAll, kGetAngle, kSetAngle, kGetAll, kSetAll,
    kGetConfig, kSetConfig, kGetRotorConfig, kSetRotorConfig, kGetElMap, kCommandCount
};

struct Facts {
    const char *name;
    std::uint16_t code;
    std::uint16_t request_length;
    int status_offset;  // -1: the reply's last byte
    bool refuses_zero_frame;
    bool has_inner_pointer;
};

const Facts kFacts[kCommandCount] = {
    {"logon", AZEL_REQ_LOGON, 20, 10, false, false},
    {"logout", AZEL_REQ_LOGOUT, 20, 10, false, false},
    {"stop_rotor", AZEL_REQ_STOP_ROTOR, 20, 10, false, false},
    {"stop_all_rotors", AZEL_REQ_STOP_ALL_ROTORS, 20, 10, false, false},
    {"get_rotor_angle", AZEL_REQ_GET_ROTOR_ANGLE, 12, 14, true, false},
    {"set_rotor_angle", AZEL_REQ_SET_ROTOR_ANGLE, 24, 10, true, true},
    {"get_all_rotor_angles", AZEL_REQ_GET_ALL_ROTOR_ANGLES, 12, 18, true, false},
    {"set_all_rotor_angles", AZEL_REQ_SET_ALL_ROTOR_ANGLES, 28, 10, true, true},
    {"get_config", AZEL_REQ_GET_CONFIG, 12, 24, true, true},
    {"set_config", AZEL_REQ_SET_CONFIG, 32, 10, true, true},
    {"get_rotor_config", AZEL_REQ_GET_ROTOR_CONFIG, 12, 46, true, true},
    {"set_rotor_config", AZEL_REQ_SET_ROTOR_CONFIG, 56, 10, true, true},
    {"get_el_map", AZEL_REQ_GET_EL_MAP, 16, -1, true, true},
};

int g_step = 0;
const char *g_command = "";

[[noreturn]] void fail(const char *format, ...) {
    std::fprintf(stderr, "rotorlink_fuzz: step %d (%s): ", g_step, g_command);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::abort();
}

std::uint16_t u16(const std::uint8_t *at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

bool is_result_code(std::int32_t r) { return r >= AZEL_ERROR && r <= AZEL_DEVICE_IN_USE; }

// What one step asks of the link.
struct Step {
    Cmd cmd = kLogon;
    bool hold_busy = false;
    bool zero_fw1 = false, zero_fw2 = false;
    bool short_write = false;
    int failure = 0;  // 0 none, 1 purge, 2 write, 3 read
    bool throws = false;     // the failure is an exception
    bool fail_rest = false;  // a read failure hits the rest, not the header
    bool no_link = false;
    bool null_record = false;
    bool null_inner = false;
    std::uint16_t p = 0, q = 0;
    const std::uint8_t *request = nullptr;  // the request a correct library sends
    const std::uint8_t *reply = nullptr;
    std::size_t reply_size = 0;  // bytes present in the input
    std::size_t in_time = 0;     // bytes that arrive before a read's wait runs out
};

// What the fake link saw.
struct Trace {
    int purges = 0;
    int writes = 0;
    bool purged_before_write = true;
    struct Read {
        std::size_t offset, count, received;
    };
    Read reads[8] = {};
    int read_count = 0;
};

// Serves the step's reply bytes. Bytes become readable only after the
// request has been written in full.
class FakeLink final : public rl::Link {
public:
    FakeLink(const Step &step, std::uint16_t fw1, std::uint16_t fw2, Trace &trace)
        : step_(step), fw1_(fw1), fw2_(fw2), trace_(trace) {}

    bool purge() override {
        ++trace_.purges;
        purged_ = true;
        return step_.failure == 1 ? fault() : true;
    }

    bool write(const std::uint8_t *data, std::size_t count, std::size_t &written) override {
        ++trace_.writes;
        if (!purged_) trace_.purged_before_write = false;
        purged_ = false;
        check_request(data, count);
        if (step_.failure == 2) return fault();
        written = step_.short_write ? count - 1 : count;
        sent_ = !step_.short_write;
        return true;
    }

    bool read(std::uint8_t *data, std::size_t count, std::size_t &received) override {
        std::uint8_t *const buffer = rl::state().reply;
        if (data < buffer || data > buffer + rl::kMessageSize ||
            count > static_cast<std::size_t>(buffer + rl::kMessageSize - data))
            fail("read of %zu bytes outside the reply buffer", count);
        const std::size_t offset = static_cast<std::size_t>(data - buffer);
        if (!sent_) fail("read before the request was sent in full");
        if (trace_.read_count == 8) fail("more than 8 reads in one exchange");
        Trace::Read &r = trace_.reads[trace_.read_count++];
        r.offset = offset;
        r.count = count;
        r.received = 0;
        if (step_.failure == 3 && (!step_.fail_rest || offset != 0)) return fault();
        const std::size_t available = step_.in_time > pos_ ? step_.in_time - pos_ : 0;
        const std::size_t n = count < available ? count : available;
        ROTOR_UNPOISON(data, rl::kMessageSize - offset);
        if (n) std::memcpy(data, step_.reply + pos_, n);
        pos_ += n;
        r.received = n;
        received = n;
        // Everything past what arrived is off limits to the checks.
        ROTOR_POISON(data + n, rl::kMessageSize - offset - n);
        return true;
    }

private:
    bool fault() const {
        if (step_.throws) throw std::runtime_error("link fault");
        return false;
    }

    void check_request(const std::uint8_t *data, std::size_t count) {
        const Facts &f = kFacts[step_.cmd];
        if (data != rl::state().request) fail("request not written from the request buffer");
        if (count != f.request_length) fail("request of %zu bytes, expected %u", count, f.request_length);
        if (u16(data) != fw1_ || u16(data + 2) != fw2_) fail("frame words not copied into the request");
        if (u16(data + 4) != f.code) fail("request code %04x", u16(data + 4));
        if (u16(data + 6) != f.request_length) fail("request length word %u", u16(data + 6));
        std::uint8_t x = 0;
        for (std::size_t i = 0; i < count; ++i) x ^= data[i];
        if (x != 0) fail("request XOR is %02x", x);
        for (std::size_t i = 0; i < count; ++i)
            if (data[i] != step_.request[i])
                fail("request byte %zu is %02x, expected %02x", i, data[i], step_.request[i]);
    }

    const Step &step_;
    std::uint16_t fw1_, fw2_;
    Trace &trace_;
    bool purged_ = false;
    bool sent_ = false;
    std::size_t pos_ = 0;
};

// Everything the caller owns for one call. Plain data, so a copy is a
// snapshot; the map buffer lives apart.
struct Records {
    azel_logon_args logon;
    azel_stop_args stop;
    azel_angle_args angle;
    azel_angles_args angles;
    azel_app_id app;
    azel_config config;
    azel_config_args config_args;
    azel_rotor_config rotor_config;
    azel_rotor_config_args rotor_config_args;
    azel_el_map_args map_args;
};

void fill_pattern(void *p, std::size_t n, std::uint32_t seed) {
    auto *b = static_cast<std::uint8_t *>(p);
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = static_cast<std::uint8_t>(seed >> 16);
    }
}

// The model: the result a correct library gives for this step.

std::int32_t map_status(std::uint8_t s) {
    if (s == 0) return AZEL_OK;
    if (s == 1) return AZEL_DEVICE_IN_USE;
    if (s <= 3) return AZEL_BAD_PARAM;
    return AZEL_ERROR;
}

struct Expectation {
    std::int32_t result;
    std::int32_t alternative;  // also acceptable where the order of two refusals is open
    bool sends;          // a request goes out
    bool reads;          // a reply is read
    std::size_t length;  // reply length word, when the header arrived
};

Expectation model(const Step &s) {
    const Facts &f = kFacts[s.cmd];
    const bool zero = s.zero_fw1 || s.zero_fw2;
    const bool null = s.null_record || (s.null_inner && f.has_inner_pointer);
    if (s.hold_busy) return {AZEL_BUSY, null ? AZEL_ERROR : AZEL_BUSY, false, false, 0};
    if (s.null_record) return {AZEL_ERROR, AZEL_ERROR, false, false, 0};
    if (null) return {AZEL_ERROR, zero && f.refuses_zero_frame ? AZEL_BAD_PARAM : AZEL_ERROR, false, false, 0};
    if (zero && f.refuses_zero_frame) return {AZEL_BAD_PARAM, AZEL_BAD_PARAM, false, false, 0};
    if (s.no_link) return {AZEL_ERROR, AZEL_ERROR, false, false, 0};
    if (s.failure == 1) return {AZEL_ERROR, AZEL_ERROR, false, false, 0};
    if (s.failure == 2) return {AZEL_ERROR, AZEL_ERROR, true, false, 0};
    if (s.short_write) return {AZEL_SEND_FAILED, AZEL_SEND_FAILED, true, false, 0};
    if (zero) return {AZEL_OK, AZEL_OK, true, false, 0};
    if (s.failure == 3 && !s.fail_rest) return {AZEL_ERROR, AZEL_ERROR, true, true, 0};
    const std::size_t avail = s.in_time < s.reply_size ? s.in_time : s.reply_size;
    if (avail < 8) return {AZEL_RECV_FAILED, AZEL_RECV_FAILED, true, true, 0};
    const std::uint8_t *r = s.reply;
    const std::size_t len = u16(r + 6);
    if (len < 8 || len > rl::kMessageSize) return {AZEL_BAD_REPLY, AZEL_BAD_REPLY, true, true, len};
    Expectation e{AZEL_BAD_REPLY, AZEL_BAD_REPLY, true, true, len};
    if (s.failure == 3 && len > 8) {
        e.result = e.alternative = AZEL_ERROR;
        return e;
    }
    if (avail < len) {
        e.result = e.alternative = AZEL_RECV_FAILED;
        return e;
    }
    if (u16(r + 4) != (f.code | 0x8000)) return e;
    // The status byte must lie in the body: a map reply of the bare header
    // has none.
    const std::size_t min_len = f.status_offset >= 0 ? static_cast<std::size_t>(f.status_offset) + 1 : 9;
    if (len < min_len) return e;
    if (s.cmd == kGetAngle && u16(r + 12) != s.p) return e;
    if (s.cmd == kStopRotor && r[9] != static_cast<std::uint8_t>(s.p)) return e;
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < len; ++i) x ^= r[i];
    if (x != 0) return e;
    const std::uint8_t status = f.status_offset >= 0 ? r[f.status_offset] : r[len - 1];
    e.result = e.alternative = map_status(status);
    if (e.result != AZEL_OK) return e;
    if (s.cmd == kGetElMap) {
        const long count = static_cast<long>(s.q) - static_cast<long>(s.p) + 1;
        if (count > 0 && 12 + count > static_cast<long>(len) - 1) e.result = e.alternative = AZEL_BAD_REPLY;
    }
    return e;
}

std::int32_t call(const Step &s, Records &rec) {
    const bool nr = s.null_record;
    const bool ni = s.null_inner;
    azel_app_id *app = ni ? nullptr : &rec.app;
    switch (s.cmd) {
    case kLogon: return azel_logon(nr ? nullptr : &rec.logon);
    case kLogout: return azel_logout(nr ? nullptr : &rec.logon);
    case kStopRotor: return azel_stop_rotor(nr ? nullptr : &rec.stop);
    case kStopAll: return azel_stop_all_rotors(nr ? nullptr : &rec.logon);
    case kGetAngle: return azel_get_rotor_angle(nr ? nullptr : &rec.angle);
    case kSetAngle: return azel_set_rotor_angle(app, nr ? nullptr : &rec.angle);
    case kGetAll: return azel_get_all_rotor_angles(nr ? nullptr : &rec.angles);
    case kSetAll: return azel_set_all_rotor_angles(app, nr ? nullptr : &rec.angles);
    case kGetConfig: return azel_get_config(nr ? nullptr : &rec.config_args);
    case kSetConfig: return azel_set_config(app, nr ? nullptr : &rec.config_args);
    case kGetRotorConfig: return azel_get_rotor_config(nr ? nullptr : &rec.rotor_config_args);
    case kSetRotorConfig: return azel_set_rotor_config(app, nr ? nullptr : &rec.rotor_config_args);
    case kGetElMap: return azel_get_el_map(nr ? nullptr : &rec.map_args);
    default: break;
    }
    return AZEL_ERROR;
}

// The request the command must send for these records, byte for byte.
void build_request(Cmd cmd, const Records &rec, std::uint16_t fw1, std::uint16_t fw2, std::uint8_t *want) {
    const Facts &f = kFacts[cmd];
    std::memset(want, 0, 64);
    rl::put_u16(want, fw1);
    rl::put_u16(want + 2, fw2);
    rl::put_u16(want + 4, f.code);
    rl::put_u16(want + 6, f.request_length);
    auto put = [want](std::size_t at, const void *p, std::size_t n) { std::memcpy(want + at, p, n); };
    switch (cmd) {
    case kLogon:
    case kLogout:
    case kStopAll: put(8, &rec.logon.app_id, 8); break;
    case kStopRotor:
        put(8, &rec.stop.app_id, 8);
        want[18] = rec.stop.rotor;
        break;
    case kGetAngle: put(8, &rec.angle.rotor, 2); break;
    case kGetAll: put(8, &rec.angles.rotor, 2); break;
    case kGetRotorConfig: put(8, &rec.rotor_config_args.rotor, 2); break;
    case kSetAngle:
        put(8, &rec.app, 8);
        put(16, &rec.angle.angle, 4);
        put(20, &rec.angle.rotor, 2);
        want[22] = rec.angle.calibration;
        break;
    case kSetAll:
        put(8, &rec.app, 8);
        put(16, rec.angles.angles, 8);
        put(24, &rec.angles.rotor, 2);
        want[26] = rec.angles.calibration;
        break;
    case kSetConfig:
        put(8, &rec.app, 8);
        put(16, &rec.config, 13);
        break;
    case kSetRotorConfig:
        put(8, &rec.app, 8);
        put(16, &rec.rotor_config, 36);
        put(52, &rec.rotor_config_args.rotor, 2);
        break;
    default: break;  // get-config and get-el-map carry no payload
    }
    // The set-config checksum stands at byte 30 of 32; every other one last.
    const std::size_t check_at = cmd == kSetConfig ? 30 : f.request_length - 1u;
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < check_at; ++i) x ^= want[i];
    want[check_at] = x;
}

void run_step(Step s) {
    const Facts &f = kFacts[s.cmd];
    g_command = f.name;
    const std::uint16_t fw1 = s.zero_fw1 ? 0 : 0x0001;
    const std::uint16_t fw2 = s.zero_fw2 ? 0 : 0x2A01;

    // The caller's data, each field a pattern so that any write shows.
    Records rec;
    fill_pattern(&rec, sizeof rec, 0x9E3779B9u ^ s.q ^ (static_cast<std::uint32_t>(s.p) << 16));
    rec.logon.frame_word1 = rec.stop.frame_word1 = rec.angle.frame_word1 = rec.angles.frame_word1 = fw1;
    rec.logon.frame_word2 = rec.stop.frame_word2 = rec.angle.frame_word2 = rec.angles.frame_word2 = fw2;
    rec.config_args.frame_word1 = rec.rotor_config_args.frame_word1 = rec.map_args.frame_word1 = fw1;
    rec.config_args.frame_word2 = rec.rotor_config_args.frame_word2 = rec.map_args.frame_word2 = fw2;
    rec.stop.rotor = static_cast<std::uint8_t>(s.p);
    rec.angle.rotor = s.p;
    rec.angles.rotor = s.p;
    rec.rotor_config_args.rotor = s.p;
    rec.config_args.config = s.null_inner ? nullptr : &rec.config;
    rec.rotor_config_args.config = s.null_inner ? nullptr : &rec.rotor_config;
    rec.map_args.first = s.p;
    rec.map_args.last = s.q;
    std::vector<std::uint8_t> map(kGuard + std::size_t{s.q} + 1 + kGuard, kGuardByte);
    rec.map_args.map = s.null_inner ? nullptr : map.data() + kGuard;
    Records before = rec;
    std::vector<std::uint8_t> map_before = map;
    std::uint8_t want[64];
    build_request(s.cmd, rec, fw1, fw2, want);
    s.request = want;

    // The link under the exchange.
    Trace trace;
    {
        rl::BusyGuard guard;
        if (!guard.acquired()) fail("busy flag raised between calls");
        if (s.no_link)
            rl::replace_link(nullptr);
        else
            rl::replace_link(std::make_unique<FakeLink>(s, fw1, fw2, trace));
    }
    ROTOR_UNPOISON(rl::state().reply, rl::kMessageSize);

    if (s.hold_busy && rl::state().busy.test_and_set()) fail("busy flag raised between calls");
    const std::int32_t result = call(s, rec);
    // The map writer reads neither argument and sends nothing, busy or not.
    if (azel_set_el_map(reinterpret_cast<const void *>(std::uintptr_t{1}), &rec.map_args) != AZEL_OK)
        fail("azel_set_el_map did not return AZEL_OK");
    if (s.hold_busy) rl::state().busy.clear();
    ROTOR_UNPOISON(rl::state().reply, rl::kMessageSize);

    // Result.
    if (!is_result_code(result)) fail("result %d is no result code", result);
    const Expectation e = model(s);
    if (result != e.result && result != e.alternative)
        fail("result %d, expected %d (reply length word %zu)", result, e.result, e.length);
    if (rl::state().busy.test_and_set()) fail("busy flag left raised");
    rl::state().busy.clear();

    // Traffic.
    if (!trace.purged_before_write) fail("request written without a purge before it");
    if (trace.writes != (e.sends ? 1 : 0)) fail("%d writes, expected %d", trace.writes, e.sends ? 1 : 0);
    if (!e.reads && trace.read_count) fail("%d reads where no reply is awaited", trace.read_count);
    if (e.reads && s.failure != 3) {
        if (trace.read_count < 1 || trace.reads[0].offset != 0 || trace.reads[0].count != 8)
            fail("the reply header is not read as one read of 8 bytes at offset 0");
        const bool header_ok = trace.reads[0].received == 8 && e.length >= 8 && e.length <= rl::kMessageSize;
        int expected_reads = header_ok && e.length > 8 ? 2 : 1;
        if (header_ok && e.length == 8 && trace.read_count == 2 && trace.reads[1].count == 0) expected_reads = 2;
        if (trace.read_count != expected_reads)
            fail("%d reads for a reply of length %zu, expected %d", trace.read_count, e.length, expected_reads);
        if (expected_reads == 2 && (trace.reads[1].offset != 8 || trace.reads[1].count != e.length - 8))
            fail("rest read of %zu bytes at %zu for length %zu", trace.reads[1].count, trace.reads[1].offset,
                 e.length);
    }

    // The caller's data: unchanged unless AZEL_OK, and then changed exactly
    // by the reply's bytes.
    if (result == AZEL_OK) {
        const std::uint8_t *r = s.reply;
        switch (s.cmd) {
        case kGetAngle: std::memcpy(&before.angle.angle, r + 8, 4); break;
        case kGetAll: std::memcpy(before.angles.angles, r + 8, 8); break;
        case kGetConfig: std::memcpy(&before.config, r + 8, 13); break;
        case kGetRotorConfig: std::memcpy(&before.rotor_config, r + 8, 36); break;
        case kGetElMap:
            if (s.q >= s.p) std::memcpy(map_before.data() + kGuard + s.p, r + 12, std::size_t{s.q} - s.p + 1);
            break;
        default: break;
        }
    }
    if (std::memcmp(&before, &rec, sizeof rec) != 0)
        fail(result == AZEL_OK ? "records changed other than by the reply" : "records changed on result %d",
             result);
    if (map_before != map) {
        std::size_t i = 0;
        while (map[i] == map_before[i]) ++i;
        const long index = static_cast<long>(i) - static_cast<long>(kGuard);
        fail("map byte %ld written wrongly (first %u, last %u, result %d)", index, s.p, s.q, result);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::size_t at = 0;
    for (g_step = 0; g_step < kMaxSteps && size - at >= kStepHeader; ++g_step) {
        const std::uint8_t *h = data + at;
        Step s;
        s.cmd = static_cast<Cmd>((h[0] & 0x7F) % kCommandCount);
        s.hold_busy = (h[0] & 0x80) != 0;
        s.zero_fw1 = (h[1] & 0x01) != 0;
        s.zero_fw2 = (h[1] & 0x02) != 0;
        s.short_write = (h[1] & 0x04) != 0;
        s.failure = (h[1] >> 3) & 3;
        s.no_link = (h[1] & 0x20) != 0;
        s.null_record = (h[1] & 0x40) != 0;
        s.null_inner = (h[1] & 0x80) != 0;
        s.p = u16(h + 2);
        s.q = u16(h + 4);
        const std::size_t length = u16(h + 6);
        at += kStepHeader;
        s.reply = data + at;
        s.reply_size = length < size - at ? length : size - at;
        s.in_time = u16(h + 8) < s.reply_size ? u16(h + 8) : s.reply_size;
        s.throws = (h[10] & 0x01) != 0;
        s.fail_rest = (h[10] & 0x02) != 0;
        at += s.reply_size;
        run_step(s);
    }
    rl::BusyGuard guard;
    if (guard.acquired()) rl::replace_link(nullptr);
    return 0;
}
