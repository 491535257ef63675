// The table sky_oracle.py writes at test time: satellites and stations,
// skyfield's looks and passes, ephem's Sun and Moon.
#ifndef ORBIT_TESTS_SKY_ORACLE_H
#define ORBIT_TESTS_SKY_ORACLE_H

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "orbit/passes.h"

namespace sky {

inline std::vector<std::string> fields(const std::string &line) {
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string x; std::getline(s, x, '\t');) f.push_back(x);
    return f;
}

struct LookRow {
    std::string sat, station;
    double t;
    orbit::Look look;
};

struct PassRow {
    bool from_start;
    double aos, tca, max_el, los;
};

struct Oracle {
    double from = 0, to = 0;
    std::map<std::string, orbit::Elements> sats;
    std::map<std::string, std::pair<std::string, std::string>> tle;  // the lines of each
    std::map<std::string, orbit::Station> stations;
    std::vector<LookRow> looks;
    std::vector<LookRow> bodies;  // sat is "sun" or "moon", range unset
    // sat, station, min_el as text -> passes; UP groups have up_whole set.
    std::map<std::tuple<std::string, std::string, std::string>, std::vector<PassRow>> passes;
    std::map<std::tuple<std::string, std::string, std::string>, bool> up_whole;
};

inline const Oracle &oracle() {
    static const Oracle loaded = [] {
        Oracle o;
        const char *path = std::getenv("ORBIT_SKY_ORACLE");
        if (!path) return o;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            const std::vector<std::string> f = fields(line);
            const std::string &kind = f.at(0);
            if (kind == "WINDOW") {
                o.from = orbit::from_unix(std::stod(f[1]));
                o.to = orbit::from_unix(std::stod(f[2]));
            } else if (kind == "SAT") {
                orbit::Elements e;
                orbit::ElementError why;
                if (!orbit::parse_tle_lines(f[2], f[3], e, why)) throw std::runtime_error(why.text());
                o.sats[f[1]] = e;
                o.tle[f[1]] = {f[2], f[3]};
            } else if (kind == "STATION") {
                o.stations[f[1]] = {std::stod(f[2]), std::stod(f[3]), std::stod(f[4])};
            } else if (kind == "LOOK") {
                o.looks.push_back({f[1], f[2], orbit::from_unix(std::stod(f[3])),
                                   {std::stod(f[4]), std::stod(f[5]), std::stod(f[6])}});
            } else if (kind == "BODY") {
                o.bodies.push_back({f[1], f[2], orbit::from_unix(std::stod(f[3])),
                                    {std::stod(f[4]), std::stod(f[5]), 0}});
            } else if (kind == "PASS") {
                const bool start = f[4] == "start";
                o.passes[{f[1], f[2], f[3]}].push_back(
                    {start, start ? o.from : orbit::from_unix(std::stod(f[4])), orbit::from_unix(std::stod(f[5])),
                     std::stod(f[6]), orbit::from_unix(std::stod(f[7]))});
            } else if (kind == "UP") {
                o.up_whole[{f[1], f[2], f[3]}] = true;
            }
        }
        return o;
    }();
    return loaded;
}

}  // namespace sky

#endif
