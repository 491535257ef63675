// Mean element sets and reading them from text in memory: two- and
// three-line sets, and OMM as JSON or XML. The caller reads the files; a
// malformed set becomes one error naming its line and field, and the other
// sets of the text are still read.
#ifndef ORBIT_ELEMENTS_H
#define ORBIT_ELEMENTS_H

#include <string>
#include <string_view>
#include <vector>

#include "orbit/instant.h"

namespace orbit {

struct Elements {
    std::string id;          // catalogue number in decimal, no leading zeros ("25544", "100001")
    std::string name;        // object name, "" when the set has none
    std::string designator;  // international designator ("98067A"), may be ""
    char classification = 'U';
    Instant epoch = 0;
    double mean_motion = 0;       // rev/day (Kozai)
    double eccentricity = 0;
    double inclination = 0;       // degrees
    double raan = 0;              // right ascension of the ascending node, degrees
    double arg_perigee = 0;       // degrees
    double mean_anomaly = 0;      // degrees
    double bstar = 0;             // drag term, 1/Earth radii
    double mean_motion_dot = 0;   // rev/day^2, as published (half the rate)
    double mean_motion_ddot = 0;  // rev/day^3, as published (a sixth)
    int element_set = 0;
    long rev_at_epoch = 0;
};

struct ElementError {
    int line = 0;       // 1-based line of the text
    std::string field;  // "checksum", "eccentricity", "MEAN_MOTION", ...
    std::string what;   // "bad checksum: 3, the line adds up to 7"

    // "line 4, checksum: bad checksum: 3, the line adds up to 7"
    std::string text() const;
};

struct ParsedElements {
    std::vector<Elements> sets;
    std::vector<ElementError> errors;
};

// Two-line sets, each optionally after a name line ("0 NAME" or "NAME").
// Blank lines and lines starting with '#' are skipped.
ParsedElements parse_tle(std::string_view text);

// One set from its two lines (columns past 69 are ignored). With
// check_sum false the checksum column is not looked at. On failure returns
// false with error filled, its line 1 or 2 for the line at fault.
bool parse_tle_lines(std::string_view line1, std::string_view line2, Elements &out, ElementError &error,
                     bool check_sum = true);

// OMM as CelesTrak publishes it: a JSON array of objects (or one object),
// and the XML of the <ndm> document with its <omm> sections.
ParsedElements parse_omm_json(std::string_view text);
ParsedElements parse_omm_xml(std::string_view text);

// Any of the three, told apart by the first character that is not white
// space: '[' or '{' JSON, '<' XML, anything else element lines.
ParsedElements parse_elements(std::string_view text);

// Days from the epoch to t (negative before the epoch).
inline double age_days(const Elements &e, Instant t) { return (t - e.epoch) / kSecondsPerDay; }

}  // namespace orbit

#endif
