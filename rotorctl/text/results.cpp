/*
 * Turns result codes of the rotor library into a name, a message and an exit status, all taken
 * from one constant table. The lookups by code go through find_result(), and a code absent from
 * the table gets a generic text and kExitUnknownResult. The exit status listing is built from the
 * same table together with rotorctl's own statuses, so a new row shows up in both.
 */
#include "results.h"

#include "rotorlink.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace rotorctl {

namespace {

// Exit statuses 10.. belong to result codes: AZEL_ERROR is 10, code N is 10 + N.
constexpr int exit_status_of(std::int32_t code) {
    // AZEL_ERROR is tested on its own, so its numeric value does not matter; a code of 3 gives 13.
    // A code of 10 would give 20, which is kExitUnknownResult.
    return code == AZEL_OK ? 0 : code == AZEL_ERROR ? 10 : 10 + code;
}

// #code takes the argument as written, so the name stays the constant's own even if that constant
// is a macro.
#define RESULT(code, message) ResultInfo{code, #code, message, exit_status_of(code)}

const ResultInfo kResults[] = {
    RESULT(AZEL_OK, "ok"),
    RESULT(AZEL_BAD_PARAM,
           "bad parameters: refused before sending, or rejected by the controller"),
    RESULT(AZEL_PORT_NOT_OPEN, "the serial port could not be opened"),
    RESULT(AZEL_SEND_FAILED,
           "send failed: the link did not take the whole request (not connected?)"),
    RESULT(AZEL_RECV_FAILED, "no complete reply from the controller within the time limit"),
    RESULT(AZEL_HOST_UNREACHABLE, "the host did not answer the reachability probe"),
    RESULT(AZEL_BUSY, "the link is busy with another call"),
    RESULT(AZEL_BAD_REPLY, "bad reply from the controller (echo, checksum or length wrong)"),
    RESULT(AZEL_DEVICE_IN_USE,
           "the controller is used by another user (log on with its identifier first)"),
    RESULT(AZEL_ERROR,
           "unexpected error: no link, a link failure or a controller error status"),
};

#undef RESULT

}  // namespace

const ResultInfo *find_result(std::int32_t code) {
    const auto *end = std::end(kResults);
    const auto *it = std::find_if(std::begin(kResults), end,
                                  [code](const ResultInfo &r) { return r.code == code; });
    // The pointer is into a static table, so it stays valid for the whole run and must not be
    // freed.
    return it == end ? nullptr : it;
}

const ResultInfo *result_table(std::size_t &count) {
    count = std::size(kResults);
    return kResults;
}

// A code of 42 that is not in the table gives "result 42".
std::string result_name(std::int32_t code) {
    const ResultInfo *r = find_result(code);
    return r ? r->name : "result " + std::to_string(code);
}

std::string result_message(std::int32_t code) {
    const ResultInfo *r = find_result(code);
    return r ? r->message : "unknown result code " + std::to_string(code);
}

int exit_status_for(std::int32_t code) {
    const ResultInfo *r = find_result(code);
    return r ? r->exit_status : kExitUnknownResult;
}

std::string exit_status_table() {
    std::string out;
    // snprintf cuts a row at 159 characters, and the newline is the first to go, so longer texts
    // need a bigger buffer.
    char line[160];
    const struct {
        int status;
        const char *what;
    } own[] = {
        {kExitOk, "success"},
        {kExitInternal, "unexpected failure inside rotorctl, or output it cannot write"},
        {kExitUsage, "usage error: unknown command or option, missing or extra argument"},
        {kExitBadValue, "invalid value: number, rotor, field name or item text"},
        {kExitNotReached, "--wait: the rotors stopped moving outside the tolerance"},
        {kExitListen, "serve: cannot listen on the given address, or open a front end's port"},
        {kExitIdFileBusy, "serve: another running bridge holds the identifier file"},
    };
    for (const auto &o : own) {
        std::snprintf(line, sizeof line, "  %3d  %s\n", o.status, o.what);
        out += line;
    }
    // Going by status rather than by row prints AZEL_ERROR, the last row, first with its 10. Only
    // 10 to 19 are covered, so a row with a higher status would not be listed.
    for (int status = 10; status < kExitUnknownResult; ++status) {
        for (const auto &r : kResults) {
            if (r.code == AZEL_OK || r.exit_status != status) continue;
            std::snprintf(line, sizeof line, "  %3d  %s: %s\n", r.exit_status, r.name, r.message);
            out += line;
        }
    }
    // 20 and 130 come after the loop to keep the listing in ascending order.
    std::snprintf(line, sizeof line, "  %3d  a result code the library does not document\n",
                  static_cast<int>(kExitUnknownResult));
    out += line;
    std::snprintf(line, sizeof line, "  %3d  interrupted by Ctrl-C during --wait (stop-all sent)\n",
                  static_cast<int>(kExitInterrupted));
    out += line;
    return out;
}

}  // namespace rotorctl
