#include "results.h"

#include "rotorlink.h"

#include <cstdio>

namespace rotorctl {

namespace {

// Exit statuses 10.. belong to result codes; AZEL_ERROR is 10, code N is 10 + N.
const ResultInfo kResults[] = {
    {AZEL_OK, "AZEL_OK", "ok", 0, 0},
    {AZEL_BAD_PARAM, "AZEL_BAD_PARAM",
     "bad parameters: refused before sending, or rejected by the controller", 11, -1},
    {AZEL_PORT_NOT_OPEN, "AZEL_PORT_NOT_OPEN", "the serial port could not be opened", 12, -6},
    {AZEL_SEND_FAILED, "AZEL_SEND_FAILED",
     "send failed: the link did not take the whole request (not connected?)", 13, -6},
    {AZEL_RECV_FAILED, "AZEL_RECV_FAILED",
     "no complete reply from the controller within the time limit", 14, -5},
    {AZEL_HOST_UNREACHABLE, "AZEL_HOST_UNREACHABLE",
     "the host did not answer the reachability probe", 15, -6},
    {AZEL_BUSY, "AZEL_BUSY", "the link is busy with another call", 16, -14},
    {AZEL_BAD_REPLY, "AZEL_BAD_REPLY",
     "bad reply from the controller (echo, checksum or length wrong)", 17, -8},
    {AZEL_DEVICE_IN_USE, "AZEL_DEVICE_IN_USE",
     "the controller is used by another user (log on with its identifier first)", 18, -9},
    {AZEL_ERROR, "AZEL_ERROR",
     "unexpected error: no link, a link failure or a controller error status", 10, -6},
};

}  // namespace

const ResultInfo *find_result(std::int32_t code) {
    for (const auto &r : kResults)
        if (r.code == code) return &r;
    return nullptr;
}

const ResultInfo *result_table(std::size_t &count) {
    count = sizeof kResults / sizeof kResults[0];
    return kResults;
}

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

int hamlib_code(std::int32_t code) {
    const ResultInfo *r = find_result(code);
    return r ? r->hamlib : kRprtIo;
}

std::string exit_status_table() {
    std::string out;
    char line[160];
    const struct {
        int status;
        const char *what;
    } own[] = {
        {kExitOk, "success"},
        {kExitInternal, "unexpected failure inside rotorctl"},
        {kExitUsage, "usage error: unknown command or option, missing or extra argument"},
        {kExitBadValue, "invalid value: number, rotor, field name or item text"},
        {kExitNotReached, "--wait: the rotors stopped moving outside the tolerance"},
        {kExitListen, "serve: cannot listen on the given address"},
    };
    for (const auto &o : own) {
        std::snprintf(line, sizeof line, "  %3d  %s\n", o.status, o.what);
        out += line;
    }
    for (int status = 10; status < kExitUnknownResult; ++status) {
        for (const auto &r : kResults) {
            if (r.code == AZEL_OK || r.exit_status != status) continue;
            std::snprintf(line, sizeof line, "  %3d  %s: %s\n", r.exit_status, r.name, r.message);
            out += line;
        }
    }
    std::snprintf(line, sizeof line, "  %3d  a result code the library does not document\n",
                  static_cast<int>(kExitUnknownResult));
    out += line;
    std::snprintf(line, sizeof line, "  %3d  interrupted by Ctrl-C during --wait (stop-all sent)\n",
                  static_cast<int>(kExitInterrupted));
    out += line;
    return out;
}

}  // namespace rotorctl
