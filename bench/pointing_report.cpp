// The bridge's pointing over recorded satellite passes: for each pass and
// rotor range, the large steps (more than 10 degrees between targets a
// second apart, from the third target above the horizon on) and the total azimuth
// travel of the commands, for the pointing, for the best plan that knows
// the whole pass in advance, and for the plain whole-turn mapping (each
// target on its own, nearest the azimuth as given). Not a test: a report,
// run by hand (build/bin/pointing_report [PASS-DIR]).
#include "pointing.h"
#include "passes.h"
#include "tracking.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using rotorctl::Aim;
using rotorctl::Pointing;
using rotorctl::PointingOptions;
using rotorctl::RotorRanges;
using support::AzEl;

struct Rotor {
    double az_min, az_max, el_max;
    bool flip;
};

struct Figures {
    int steps = 0;
    double travel = 0;
    int refused = 0;
};

Figures measure(const std::vector<AzEl> &pass, const std::vector<AzEl> &commands, int refused) {
    return {support::large_steps(commands, support::judged_from(pass)), support::az_travel(commands),
            refused};
}

Figures pointing_figures(const std::vector<AzEl> &pass, const RotorRanges &r, bool flip) {
    PointingOptions o;
    o.flip = flip;
    Pointing p(o);
    p.set_ranges(r);
    p.position(std::clamp(0.0, r.az.min, r.az.max), r.el.min);
    p.new_client();
    std::vector<AzEl> commands;
    AzEl last{0, 0};
    int refused = 0;
    for (const AzEl &t : pass) {
        const Aim a = p.target(t.az, t.el);
        if (a.kind == Aim::Send) last = {a.az, a.el};
        if (a.kind == Aim::Refuse) ++refused;
        commands.push_back(last);
    }
    return measure(pass, commands, refused);
}

Figures best_figures(const std::vector<AzEl> &pass, const RotorRanges &r, bool flip) {
    PointingOptions o;
    o.flip = flip;
    std::vector<std::vector<AzEl>> choices;
    for (const AzEl &t : pass) {
        const rotorctl::Candidates c = rotorctl::candidates_for(r, o, t.az, t.el);
        choices.emplace_back();
        for (std::size_t i = 0; i < c.count; ++i) choices.back().push_back({c.at[i].az, c.at[i].el});
    }
    return measure(pass, support::best_plan(choices, support::judged_from(pass)), 0);
}

Figures mapping_figures(const std::vector<AzEl> &pass, const RotorRanges &r) {
    const rotorctl::Layout layout{rotorctl::kTemplateAzEl,
                                  {{r.az.min, r.az.max}, {r.el.min, r.el.max}}};
    std::vector<AzEl> commands;
    AzEl last{0, 0};
    int refused = 0;
    for (const AzEl &t : pass) {
        const rotorctl::Move m = rotorctl::plan_move(layout, t.az, t.el);
        if (m.refusal == rotorctl::Outcome::Done)
            last = {m.angle[0], m.angle[1]};
        else
            ++refused;
        commands.push_back(last);
    }
    return measure(pass, commands, refused);
}

std::string cell(const Figures &f) {
    char text[64];
    std::snprintf(text, sizeof text, "%3d %7.1f", f.steps, f.travel);
    std::string s = text;
    if (f.refused) s += " (" + std::to_string(f.refused) + " refused)";
    return s;
}

}  // namespace

int main(int argc, char **argv) {
    const std::filesystem::path dir = argc > 1 ? argv[1] : PASSES_DIR;
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().extension() == ".csv") files.push_back(e.path());
    if (ec || files.empty()) {
        std::fprintf(stderr, "pointing_report: no pass files in %s\n", dir.string().c_str());
        return 1;
    }
    std::sort(files.begin(), files.end());

    const Rotor rotors[] = {
        {0, 360, 90, false},    {0, 450, 90, false},    {-180, 180, 90, false},
        {-180, 540, 90, false}, {0, 360, 180, false},   {0, 450, 180, false},
        {-180, 180, 180, false}, {-180, 540, 180, false}, {0, 360, 180, true},
        {0, 450, 180, true},    {-180, 180, 180, true}, {-180, 540, 180, true},
    };
    std::printf("large steps (> %.0f deg, from the third target above the horizon) and azimuth travel (deg)\n",
                support::kLargeStep);
    std::printf("%-24s %-12s %-7s %-4s | %-11s | %-11s | %-11s\n", "pass", "azimuth", "elev.",
                "flip", "pointing", "best plan", "whole-turn");
    for (const auto &file : files) {
        const std::vector<AzEl> pass = support::read_pass(file.string());
        for (const Rotor &rotor : rotors) {
            RotorRanges r;
            r.az = {rotor.az_min, rotor.az_max};
            r.el = {0, rotor.el_max};
            char az[24], el[16];
            std::snprintf(az, sizeof az, "%.0f..%.0f", rotor.az_min, rotor.az_max);
            std::snprintf(el, sizeof el, "0..%.0f", rotor.el_max);
            std::printf("%-24s %-12s %-7s %-4s | %s | %s | %s\n", file.stem().string().c_str(), az, el,
                        rotor.flip ? "on" : "off", cell(pointing_figures(pass, r, rotor.flip)).c_str(),
                        cell(best_figures(pass, r, rotor.flip)).c_str(),
                        cell(mapping_figures(pass, r)).c_str());
        }
    }
    return 0;
}
