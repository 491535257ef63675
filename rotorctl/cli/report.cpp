#include "report.h"

#include "commands.h"
#include "json.h"
#include "results.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace rotorctl {

const char *Reporter::name() const { return inv_.command->name; }

int Reporter::ok(const std::string &text, const std::string &json_members) const {
    if (inv_.json) {
        std::printf("{\"ok\":true,\"command\":%s%s%s}\n", json_string(name()).c_str(),
                    json_members.empty() ? "" : ",", json_members.c_str());
    } else if (!text.empty()) {
        std::printf("%s\n", text.c_str());
    }
    return kExitOk;  // flushed by output_failure(), which tells when it fails
}

int Reporter::output_failure(int status) const {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int err = errno;
    if (flushed && !std::ferror(stdout)) return status;
    // A failed command has told its own failure; its output is lost with it.
    if (status != kExitOk) return status;
    std::fprintf(stderr, "rotorctl: %s: cannot write the output%s%s\n", name(), err ? ": " : "",
                 err ? std::strerror(err) : "");
    return kExitInternal;
}

int Reporter::failed(const char *step, std::int32_t code, const std::string &message) const {
    const std::string why = message.empty() ? result_message(code) : message;
    if (inv_.json) {
        std::printf("{\"ok\":false,\"command\":%s,\"step\":%s,\"result\":%d,\"name\":%s,"
                    "\"message\":%s}\n",
                    json_string(name()).c_str(), json_string(step).c_str(),
                    static_cast<int>(code), json_string(result_name(code)).c_str(),
                    json_string(why).c_str());
        std::fflush(stdout);
    }
    const bool own_step = std::strcmp(name(), step) == 0;
    std::fprintf(stderr, "rotorctl: %s%s%s: %s (%s)\n", name(), own_step ? "" : ": ",
                 own_step ? "" : step, why.c_str(), result_name(code).c_str());
    return exit_status_for(code);
}

int Reporter::done(std::int32_t code) const {
    return code == AZEL_OK ? ok("ok") : failed(name(), code);
}

int Reporter::other_failure(int status, const std::string &message,
                            const std::string &json_members) const {
    if (inv_.json) {
        std::printf("{\"ok\":false,\"command\":%s,\"message\":%s%s%s}\n",
                    json_string(name()).c_str(), json_string(message).c_str(),
                    json_members.empty() ? "" : ",", json_members.c_str());
        std::fflush(stdout);
    }
    std::fprintf(stderr, "rotorctl: %s: %s\n", name(), message.c_str());
    return status;
}

}  // namespace rotorctl
