#include "commands.h"

#include "bridge.h"
#include "controller.h"
#include "fields.h"
#include "results.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <unistd.h>

namespace rotorctl {

namespace {

std::atomic<bool> g_interrupted{false};

extern "C" void on_interrupt(int) { g_interrupted.store(true); }

class Reporter {
public:
    explicit Reporter(const Invocation &inv) : inv_(inv) {}

    // Success with a text line (may be empty) and the JSON members after "ok".
    int ok(const std::string &text, const std::string &json_members = {}) const {
        if (inv_.json) {
            std::printf("{\"ok\":true,\"command\":%s%s%s}\n", json_string(inv_.command_name).c_str(),
                        json_members.empty() ? "" : ",", json_members.c_str());
        } else if (!text.empty()) {
            std::printf("%s\n", text.c_str());
        }
        std::fflush(stdout);
        return kExitOk;
    }

    // A library call failed: its message, and the exit status of its code.
    int failed(const char *step, std::int32_t code) const {
        if (inv_.json) {
            std::printf("{\"ok\":false,\"command\":%s,\"step\":%s,\"result\":%d,\"name\":%s,"
                        "\"message\":%s}\n",
                        json_string(inv_.command_name).c_str(), json_string(step).c_str(),
                        static_cast<int>(code), json_string(result_name(code)).c_str(),
                        json_string(result_message(code)).c_str());
            std::fflush(stdout);
        }
        const bool own_step = inv_.command_name == step;
        std::fprintf(stderr, "rotorctl: %s%s%s: %s (%s)\n", inv_.command_name.c_str(),
                     own_step ? "" : ": ", own_step ? "" : step, result_message(code).c_str(),
                     result_name(code).c_str());
        return exit_status_for(code);
    }

    int other_failure(int status, const std::string &message,
                      const std::string &json_members = {}) const {
        if (inv_.json) {
            std::printf("{\"ok\":false,\"command\":%s,\"message\":%s%s%s}\n",
                        json_string(inv_.command_name).c_str(), json_string(message).c_str(),
                        json_members.empty() ? "" : ",", json_members.c_str());
            std::fflush(stdout);
        }
        std::fprintf(stderr, "rotorctl: %s: %s\n", inv_.command_name.c_str(), message.c_str());
        return status;
    }

private:
    const Invocation &inv_;
};

std::string fmt2(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

std::string json_number(float v) { return std::isfinite(v) ? format_float(v) : "null"; }

std::string block_text(const std::vector<Field> &fields, const std::uint8_t *block) {
    std::string out;
    for (const auto &f : fields) {
        if (!out.empty()) out += "\n";
        out += std::string(f.name) + "=" + field_text(f, block);
    }
    return out;
}

std::string block_json(const std::vector<Field> &fields, const std::uint8_t *block) {
    std::string out = "\"fields\":{";
    bool first = true;
    for (const auto &f : fields) {
        out += std::string(first ? "" : ",") + json_string(f.name) + ":" + field_json(f, block);
        first = false;
    }
    return out + "}";
}

// Polls the angles of the moved rotors until they are within the tolerance,
// stop moving, or the user presses Ctrl-C.
int wait_for_target(const Invocation &inv, Controller &ctl, const Reporter &rep) {
    const bool both = inv.command == Command::SetAngles;
    const std::size_t count = both ? 2 : 1;
    const float targets[2] = {static_cast<float>(inv.degrees[0]),
                              static_cast<float>(inv.degrees[1])};
    const unsigned rotors[2] = {both ? 0u : inv.rotor, 1u};
    const bool progress = !inv.json && isatty(STDOUT_FILENO);

    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    using clock = std::chrono::steady_clock;
    constexpr auto kPoll = std::chrono::milliseconds(200);
    constexpr auto kStill = std::chrono::milliseconds(2500);  // no movement this long: stopped
    constexpr auto kStartGrace = std::chrono::milliseconds(5000);  // a soft start may be slow
    constexpr double kMoving = 0.01;                          // degrees between polls

    float angles[2] = {0, 0}, last[2] = {0, 0};
    bool have_last = false, seen_move = false;
    auto last_move = clock::now();
    for (;;) {
        if (!g_interrupted) {
            std::int32_t rc;
            if (both) {
                rc = ctl.get_angles(angles);
            } else {
                rc = ctl.get_angle(static_cast<std::uint16_t>(inv.rotor), angles[0]);
            }
            if (rc != AZEL_OK) {
                if (progress) std::printf("\n");
                return rep.failed("reading the angle", rc);
            }
        }
        if (g_interrupted) {
            if (progress) std::printf("\n");
            const std::int32_t rc = ctl.stop_all(*inv.app_id);
            if (rc != AZEL_OK) rep.failed("stop-all after Ctrl-C", rc);
            return rep.other_failure(kExitInterrupted,
                                     rc == AZEL_OK ? "interrupted: stop-all sent"
                                                   : "interrupted: stop-all failed");
        }
        bool reached = true, moved = !have_last;
        std::string line;
        for (std::size_t k = 0; k < count; ++k) {
            const double left = std::fabs(static_cast<double>(targets[k]) - angles[k]);
            if (!(left <= inv.tolerance)) reached = false;
            if (have_last && std::fabs(static_cast<double>(angles[k]) - last[k]) > kMoving)
                moved = seen_move = true;
            line += "rotor " + std::to_string(rotors[k]) + ": " + fmt2(angles[k]) + " -> " +
                    fmt2(targets[k]) + " (" + fmt2(left) + " left)  ";
            last[k] = angles[k];
        }
        have_last = true;
        if (progress) {
            std::printf("\r%s\033[K", line.c_str());
            std::fflush(stdout);
        }
        const auto now = clock::now();
        if (moved) last_move = now;
        std::string json = "\"reached\":" + std::string(reached ? "true" : "false") +
                           ",\"angles\":[" + json_number(angles[0]) +
                           (both ? "," + json_number(angles[1]) : "") + "],\"targets\":[" +
                           json_number(targets[0]) + (both ? "," + json_number(targets[1]) : "") +
                           "]";
        std::string text = fmt2(angles[0]) + (both ? " " + fmt2(angles[1]) : "");
        if (reached) {
            if (progress) std::printf("\n");
            return rep.ok(text, json);
        }
        if (now - last_move >= (seen_move ? kStill : kStartGrace)) {
            if (progress) std::printf("\n");
            return rep.other_failure(kExitNotReached,
                                     "stopped at " + text + ", outside " + fmt2(inv.tolerance) +
                                         " degrees of the target",
                                     json);
        }
        std::this_thread::sleep_for(kPoll);  // Ctrl-C is seen at the next turn
    }
}

int run_linked(const Invocation &inv, Controller &ctl, const Reporter &rep) {
    const azel_app_id id = inv.app_id.value_or(azel_app_id{0, 0});
    std::int32_t rc = AZEL_OK;
    switch (inv.command) {
    case Command::Logon:
        rc = ctl.logon(id);
        return rc == AZEL_OK ? rep.ok("ok") : rep.failed("logon", rc);
    case Command::Logout:
        rc = ctl.logout(id);
        return rc == AZEL_OK ? rep.ok("ok") : rep.failed("logout", rc);
    case Command::Stop:
        rc = ctl.stop(id, static_cast<std::uint8_t>(inv.rotor));
        return rc == AZEL_OK ? rep.ok("ok") : rep.failed("stop", rc);
    case Command::StopAll:
        rc = ctl.stop_all(id);
        return rc == AZEL_OK ? rep.ok("ok") : rep.failed("stop-all", rc);
    case Command::GetAngle: {
        float angle = 0;
        rc = ctl.get_angle(static_cast<std::uint16_t>(inv.rotor), angle);
        if (rc != AZEL_OK) return rep.failed("get-angle", rc);
        return rep.ok(fmt2(angle), "\"rotor\":" + std::to_string(inv.rotor) +
                                       ",\"angle\":" + json_number(angle));
    }
    case Command::GetAngles: {
        float a[2] = {0, 0};
        rc = ctl.get_angles(a);
        if (rc != AZEL_OK) return rep.failed("get-angles", rc);
        return rep.ok(fmt2(a[0]) + " " + fmt2(a[1]),
                      "\"angles\":[" + json_number(a[0]) + "," + json_number(a[1]) + "]");
    }
    case Command::SetAngle:
        rc = ctl.set_angle(id, static_cast<std::uint16_t>(inv.rotor),
                           static_cast<float>(inv.degrees[0]), inv.calibration);
        if (rc != AZEL_OK) return rep.failed("set-angle", rc);
        return inv.wait ? wait_for_target(inv, ctl, rep) : rep.ok("ok");
    case Command::SetAngles:
        rc = ctl.set_angles(id, static_cast<float>(inv.degrees[0]),
                            static_cast<float>(inv.degrees[1]), inv.calibration);
        if (rc != AZEL_OK) return rep.failed("set-angles", rc);
        return inv.wait ? wait_for_target(inv, ctl, rep) : rep.ok("ok");
    case Command::GetConfig: {
        azel_config c{};
        rc = ctl.get_config(c);
        if (rc != AZEL_OK) return rep.failed("get-config", rc);
        const auto *b = reinterpret_cast<const std::uint8_t *>(&c);
        return rep.ok(block_text(config_fields(), b), block_json(config_fields(), b));
    }
    case Command::SetConfig: {
        azel_config c{};
        rc = ctl.get_config(c);
        if (rc != AZEL_OK) return rep.failed("reading the configuration", rc);
        const std::string err = apply_assignments(config_fields(), inv.assignments,
                                                  reinterpret_cast<std::uint8_t *>(&c));
        if (!err.empty()) return rep.other_failure(kExitBadValue, err);
        rc = ctl.set_config(id, c);
        return rc == AZEL_OK ? rep.ok("ok") : rep.failed("set-config", rc);
    }
    case Command::GetRotorConfig: {
        azel_rotor_config c{};
        rc = ctl.get_rotor_config(static_cast<std::uint16_t>(inv.rotor), c);
        if (rc != AZEL_OK) return rep.failed("get-rotor-config", rc);
        const auto *b = reinterpret_cast<const std::uint8_t *>(&c);
        return rep.ok(block_text(rotor_config_fields(), b),
                      "\"rotor\":" + std::to_string(inv.rotor) + "," +
                          block_json(rotor_config_fields(), b));
    }
    case Command::SetRotorConfig: {
        azel_rotor_config c{};
        const auto rotor = static_cast<std::uint16_t>(inv.rotor);
        rc = ctl.get_rotor_config(rotor, c);
        if (rc != AZEL_OK) return rep.failed("reading the rotor configuration", rc);
        const std::string err = apply_assignments(rotor_config_fields(), inv.assignments,
                                                  reinterpret_cast<std::uint8_t *>(&c));
        if (!err.empty()) return rep.other_failure(kExitBadValue, err);
        rc = ctl.set_rotor_config(id, rotor, c);
        return rc == AZEL_OK ? rep.ok("ok") : rep.failed("set-rotor-config", rc);
    }
    case Command::GetElMap: {
        std::vector<std::uint8_t> map;
        rc = ctl.get_el_map(static_cast<std::uint16_t>(inv.first),
                            static_cast<std::uint16_t>(inv.last), map);
        if (rc != AZEL_OK) return rep.failed("get-el-map", rc);
        std::string text, json = "\"first\":" + std::to_string(inv.first) +
                                 ",\"last\":" + std::to_string(inv.last) + ",\"map\":[";
        for (unsigned i = inv.first; i <= inv.last; ++i) {
            const unsigned k = i - inv.first;
            if (k % 16 == 0) text += (k ? "\n" : "") + std::to_string(i) + ":";
            text += " " + std::to_string(map[i]);
            json += (k ? "," : "") + std::to_string(map[i]);
        }
        return rep.ok(text, json + "]");
    }
    default:
        return rep.other_failure(kExitInternal, "not a one-shot command");
    }
}

}  // namespace

int run_command(const Invocation &inv) {
    const Reporter rep(inv);
    if (inv.command == Command::NewAppId) {
        azel_app_id id{};
        const std::int32_t rc = azel_new_app_id(&id);
        if (rc != AZEL_OK) return rep.failed("new-app-id", rc);
        const std::string text = app_id_text(id);
        return rep.ok(text, "\"app_id\":" + json_string(text) + ",\"word1\":" +
                                std::to_string(id.word1) + ",\"word2\":" +
                                std::to_string(id.word2));
    }
    Controller ctl;
    const std::int32_t rc = ctl.open(inv.link);
    if (rc != AZEL_OK) {
        ctl.close();
        return rep.failed(inv.link.kind == LinkSpec::Tcp ? "opening the TCP link"
                                                         : "opening the serial port",
                          rc);
    }
    const int status = run_linked(inv, ctl, rep);
    ctl.close();
    return status;
}

int rotorctl_main(int argc, char **argv) {
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        ParseResult parsed = parse_command_line(args);
        if (parsed.exit_status != 0) {
            std::fprintf(stderr, "rotorctl: %s\n", parsed.error.c_str());
            return parsed.exit_status;
        }
        if (parsed.inv.command == Command::Help) {
            std::fputs(help_text().c_str(), stdout);
            return kExitOk;
        }
        if (parsed.inv.command == Command::Serve) return run_bridge(parsed.inv);
        return run_command(parsed.inv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "rotorctl: unexpected failure: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "rotorctl: unexpected failure\n");
    }
    return kExitInternal;
}

}  // namespace rotorctl
