#include "report.h"

#include "commands.h"
#include "json.h"
#include "results.h"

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
    std::fflush(stdout);
    return kExitOk;
}

int Reporter::failed(const char *step, std::int32_t code) const {
    if (inv_.json) {
        std::printf("{\"ok\":false,\"command\":%s,\"step\":%s,\"result\":%d,\"name\":%s,"
                    "\"message\":%s}\n",
                    json_string(name()).c_str(), json_string(step).c_str(),
                    static_cast<int>(code), json_string(result_name(code)).c_str(),
                    json_string(result_message(code)).c_str());
        std::fflush(stdout);
    }
    const bool own_step = std::strcmp(name(), step) == 0;
    std::fprintf(stderr, "rotorctl: %s%s%s: %s (%s)\n", name(), own_step ? "" : ": ",
                 own_step ? "" : step, result_message(code).c_str(), result_name(code).c_str());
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
