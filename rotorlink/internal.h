// Internal interface of rotorlink, shared by its source files (and by the
// tests and the fuzzer, which link the static core). Nothing here is
// exported from rotorlink.so.
#ifndef ROTORLINK_INTERNAL_H
#define ROTORLINK_INTERNAL_H

#include "rotorlink.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace rl {

constexpr std::size_t kMessageSize = AZEL_MAX_MESSAGE;
constexpr std::size_t kHeaderSize = 8;
constexpr int kIoTimeoutMs = 1000;       // one write or one read
constexpr int kConnectTimeoutMs = 5000;  // TCP connect
constexpr int kProbeTimeoutMs = 5000;    // reachability probe

// The link the exchange talks through; serial and TCP implement it per
// platform, tests and the fuzzer put an in-memory one in its place.
// Contract:
// - purge, write and read return false only when the link itself failed
//   (the exchange then reports AZEL_ERROR). A wait that ran out, a peer that
//   hung up or a link that never opened is not a failure: it shows as a
//   count below the one asked for (0 for a link that never opened).
// - write sends up to count bytes, read gathers up to count bytes; each
//   waits at most kIoTimeoutMs for the whole count and reports in written or
//   received how many bytes moved.
// - read_at_least is read with room to spare: it waits at most kIoTimeoutMs
//   for minimum bytes, as read does, but may take whatever else has already
//   arrived, up to capacity, so a whole reply can come in one call. It never
//   waits for more than minimum. Without an override it is read of minimum.
// - purge discards every byte waiting to be read (and, on a serial port, to
//   be written), so a late reply is never taken for the next one.
// - close is the destructor: releasing the link closes it, whatever state it
//   is in, and never throws.
class Link {
public:
    virtual ~Link() = default;
    virtual bool purge() = 0;
    virtual bool write(const std::uint8_t *data, std::size_t count, std::size_t &written) = 0;
    virtual bool read(std::uint8_t *data, std::size_t count, std::size_t &received) = 0;
    virtual bool read_at_least(std::uint8_t *data, std::size_t minimum, std::size_t capacity,
                               std::size_t &received) {
        (void)capacity;
        return read(data, minimum, received);
    }
};

// ---- Library state (interface.cpp) -------------------------------------

struct State {
    std::unique_ptr<Link> link;
    std::uint8_t request[kMessageSize] = {};
    std::uint8_t reply[kMessageSize] = {};
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
};

State &state();

// Holds the busy flag for one call: acquired() is false when another call
// holds it. Releases the flag on every way out.
class BusyGuard {
public:
    BusyGuard() : held_(!state().busy.test_and_set(std::memory_order_acquire)) {}
    ~BusyGuard() {
        if (held_) state().busy.clear(std::memory_order_release);
    }
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;
    bool acquired() const { return held_; }

private:
    bool held_;
};

// Replaces the current link (closing it) with the given one, or with none.
// The caller holds the busy flag. Used by the open calls and azel_free, and
// by tests and the fuzzer to put an in-memory link under the exchange.
void replace_link(std::unique_ptr<Link> link);

// ---- Framing and exchange (framing.cpp) --------------------------------

std::uint8_t xor_checksum(const std::uint8_t *bytes, long count);
std::int32_t map_status(std::uint8_t status);

inline void put_u16(std::uint8_t *at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}
inline std::uint16_t get_u16(const std::uint8_t *at) {
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

// Writes the request over the link and, when reply (kMessageSize bytes) is
// given, reads the reply into it: its header and whatever of the rest came
// with it, then what is missing by the header's length word.
// Returns AZEL_OK, AZEL_SEND_FAILED, AZEL_RECV_FAILED, AZEL_BAD_REPLY (a
// length word below 8 or above the buffer) or AZEL_ERROR; reply_len is the
// length of the reply read.
std::int32_t exchange(Link *link, const std::uint8_t *request, std::size_t request_len,
                      std::uint8_t *reply, std::size_t &reply_len);

// Where the payload fields shared by several commands lie.
constexpr std::size_t kPayloadAt = kHeaderSize;                 // first byte after the header
constexpr std::size_t kAppIdAt = kPayloadAt;                    // the identifier, where it is sent
constexpr std::size_t kAfterAppIdAt = kAppIdAt + sizeof(azel_app_id);  // what follows it
constexpr std::size_t kReplyDataAt = kHeaderSize;               // first data byte of a reply

// Echo check of a reply: bytes [reply_at, +width) must equal request bytes
// [request_at, +width); width 0 means none.
struct Echo {
    std::uint8_t reply_at = 0;
    std::uint8_t request_at = 0;
    std::uint8_t width = 0;
};

// One command's fixed facts, written with designated initializers.
struct CommandRow {
    std::uint16_t code;
    std::uint16_t request_length;
    std::uint16_t checksum_at;       // request offset of the checksum byte
    std::int16_t status_offset;      // reply offset of the status byte; -1: the last byte
    std::uint16_t min_reply_length;  // status byte and copied data must lie inside
    bool refuses_zero_frame = true;  // AZEL_BAD_PARAM before sending on a zero frame word
    Echo echo = {};
};

// Checks a reply read by the exchange, in this order: command echo, the
// command's own echo, room for its status byte and data, the XOR over the
// reply's own length. Returns AZEL_BAD_REPLY or the mapped status byte.
std::int32_t check_reply(const CommandRow &row, const std::uint8_t *request,
                         const std::uint8_t *reply, std::size_t reply_len);

// Untyped form of the functions run_typed takes; only run_typed makes them.
using FillFn = void (*)(std::uint8_t *request, const void *input);
using CopyFn = std::int32_t (*)(const std::uint8_t *reply, std::size_t reply_len, void *output);

// The command skeleton every command export runs: busy flag, refusals,
// cleared buffers, request, exchange, reply checks, copy-out only on AZEL_OK,
// all under the catch-all. frame words come from the record (already
// checked for null by the caller). Commands reach it through run_typed.
std::int32_t run_command(const CommandRow &row, std::uint16_t frame_word1, std::uint16_t frame_word2,
                         FillFn fill, const void *input, CopyFn copy, void *output) noexcept;

// Input of the set commands that take the identifier beside the record.
template <class Args>
struct WithId {
    const azel_app_id *id;
    const Args *args;
};

// The record that holds a command's frame words.
template <class Record>
const Record &record_of(const Record &record) { return record; }
template <class Args>
const Args &record_of(const WithId<Args> &input) { return *input.args; }

// Fills the command's payload into a zeroed request (header and checksum
// are written by the skeleton).
template <class In>
using Fill = void (*)(std::uint8_t *request, const In &input);
// Copies reply data to the caller after a reply mapped to AZEL_OK; returns
// AZEL_OK or AZEL_BAD_REPLY (the reply does not hold what must be copied),
// in which case nothing was written.
template <class Out>
using Copy = std::int32_t (*)(const std::uint8_t *reply, std::size_t reply_len, Out &output);

namespace detail {
template <class In, Fill<In> fill>
void fill_as(std::uint8_t *request, const void *input) { fill(request, *static_cast<const In *>(input)); }
template <class Out, Copy<Out> copy>
std::int32_t copy_as(const std::uint8_t *reply, std::size_t reply_len, void *output) {
    return copy(reply, reply_len, *static_cast<Out *>(output));
}
}  // namespace detail

// The typed front of run_command: fill must take exactly the input's type
// and copy exactly the output's, so a wrong pairing does not compile. The
// functions are template arguments, so the casts back to their types are
// inlined into the run_command calls and cost nothing. Either may be
// nullptr; the frame words come from the input's record.
template <auto fill, auto copy, class In, class Out>
std::int32_t run_typed(const CommandRow &row, const In &input, Out &output) noexcept {
    FillFn untyped_fill = nullptr;
    if constexpr (!std::is_null_pointer_v<decltype(fill)>) {
        static_assert(std::is_same_v<decltype(fill), Fill<In>>, "fill does not take this input");
        untyped_fill = &detail::fill_as<In, fill>;
    }
    CopyFn untyped_copy = nullptr;
    if constexpr (!std::is_null_pointer_v<decltype(copy)>) {
        static_assert(std::is_same_v<decltype(copy), Copy<Out>>, "copy does not write this output");
        untyped_copy = &detail::copy_as<Out, copy>;
    }
    const auto &record = record_of(input);
    return run_command(row, record.frame_word1, record.frame_word2, untyped_fill, &input, untyped_copy,
                       &output);
}

// Copy-out of a configuration block: the reply's data bytes as they stand,
// the block having the same layout in memory and on the wire.
template <class Block>
std::int32_t copy_block(const std::uint8_t *reply, std::size_t, Block &block) {
    std::memcpy(&block, reply + kReplyDataAt, sizeof block);
    return AZEL_OK;
}

// A command that copies nothing out.
template <auto fill, class In>
std::int32_t run_typed(const CommandRow &row, const In &input) noexcept {
    std::nullptr_t nothing = nullptr;
    return run_typed<fill, nullptr>(row, input, nothing);
}

// ---- Platform -----------------------------------------------------------
// One file per facility and platform: serial_<platform>.cpp,
// tcp_<platform>.cpp, probe_<platform>.cpp, clock_<platform>.cpp. Only they
// know descriptors, terminals and sockets; the rest of the library sees the
// Link interface and these functions.

// Opens a serial port by the caller's name. Always returns a link object;
// opened tells whether the port is open (an unopened port's link writes
// nothing, so commands on it give AZEL_SEND_FAILED).
std::unique_ptr<Link> open_serial(const char *port_name, std::int32_t baud_rate, bool &opened);

// Sends one echo request to the host and waits up to timeout_ms for the
// answer.
bool probe_host(const char *host, std::int32_t tcp_port, int timeout_ms);

// Connects to host:port, waiting up to timeout_ms. Always returns a link
// object; one whose connection failed writes nothing.
std::unique_ptr<Link> connect_tcp(const char *host, std::int32_t tcp_port, int timeout_ms);

struct LocalTime {
    int year, month, day;  // month 1..12, day 1..31
    int hour, minute, second, millisecond;
};
LocalTime local_now();

// ---- Test seams ---------------------------------------------------------

using ClockFn = LocalTime (*)();
void set_clock(ClockFn clock);        // nullptr: the local clock again
void set_probe_timeout_ms(int ms);    // 0 or less: the default
int probe_timeout_ms();
enum class ProbeMode { automatic, tcp_only };
void set_probe_mode(ProbeMode mode);  // tcp_only: take the connection fallback
ProbeMode probe_mode();

// ---- Application identifier (app_id.cpp) ------------------------------

// Days from 1899-12-30 to the date, and the identifier made from a local time.
std::int64_t days_since_epoch(int year, int month, int day);
azel_app_id app_id_from(const LocalTime &t);
// The identifier of this millisecond, by the clock set_clock gave.
azel_app_id app_id_now();

}  // namespace rl

#endif
