// Library state, the busy flag and the command skeleton every export runs.
#include "internal.h"

#include <cstring>

namespace rl {

namespace {
// Constant-initialised, so it exists before any call. Its destructor runs
// when the library is unloaded (or the process ends) and closes the link
// exactly as azel_free does.
State g_state;
}  // namespace

State &state() { return g_state; }

void replace_link(std::unique_ptr<Link> link) {
    // Close the old link before the new one takes its place, so a serial
    // port and a TCP connection never exist together.
    g_state.link.reset();
    g_state.link = std::move(link);
}

std::int32_t run_command(const CommandRow &row, std::uint16_t frame_word1, std::uint16_t frame_word2,
                         FillFn fill, const void *input, CopyFn copy, void *output) noexcept {
    try {
        BusyGuard guard;
        if (!guard.acquired()) return AZEL_BUSY;

        const bool reply_awaited = frame_word1 != 0 && frame_word2 != 0;
        if (!reply_awaited && row.refuses_zero_frame) return AZEL_BAD_PARAM;

        State &s = g_state;
        std::memset(s.request, 0, sizeof s.request);
        std::memset(s.reply, 0, sizeof s.reply);

        put_u16(s.request + 0, frame_word1);
        put_u16(s.request + 2, frame_word2);
        put_u16(s.request + 4, row.code);
        put_u16(s.request + 6, row.request_length);
        if (fill) fill(s.request, input);
        s.request[row.checksum_at] = xor_checksum(s.request, row.checksum_at);

        std::size_t reply_len = 0;
        std::int32_t result = exchange(s.link.get(), s.request, row.request_length,
                                       reply_awaited ? s.reply : nullptr, reply_len);
        if (result != AZEL_OK || !reply_awaited) return result;

        result = check_reply(row, s.request, s.reply, reply_len);
        if (result == AZEL_OK && copy) result = copy(s.reply, reply_len, output);
        return result;
    } catch (...) {
        return AZEL_ERROR;
    }
}

}  // namespace rl
