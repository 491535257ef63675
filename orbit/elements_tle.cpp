// Two- and three-line element sets.
#include <charconv>
#include <cmath>
#include <optional>

#include "orbit/elements.h"
#include "text_fields.h"

namespace orbit {

namespace {

// The width of a line with its checksum digit. Longer lines are accepted and their extra columns
// are not read.
constexpr std::size_t kTleWidth = 69;

// Columns first..last (1-based, inclusive) of a line.
std::string_view columns(std::string_view line, std::size_t first, std::size_t last) {
    // Columns 3 to 7 become substr(2, 5). substr() throws if it starts past the end, so
    // parse_tle_lines() checks the width before its first call.
    return line.substr(first - 1, last - first + 1);
}

// Adds up the first 68 columns, leaving out the checksum digit itself. A minus counts as 1 and
// letters, blanks and points as 0: "1 25544U" adds up to 1+2+5+5+4+4 = 21, which leaves 1.
int checksum_of(std::string_view line) {
    int sum = 0;
    for (char c : line.substr(0, kTleWidth - 1)) {
        if (c >= '0' && c <= '9') sum += c - '0';
        if (c == '-') sum += 1;
    }
    return sum % 10;
}

// " 28098-4" is 0.28098e-4: a sign, five digits with the point before
// them, and a signed exponent. All blank is zero.
std::optional<double> implied_exponent(std::string_view f) {
    f = trim(f);
    if (f.empty()) return 0.0;
    double sign = 1;
    if (f.front() == '-' || f.front() == '+') {
        if (f.front() == '-') sign = -1;
        f.remove_prefix(1);
    }
    // The mantissa's own sign is gone by now, so the last sign found belongs to the exponent. At
    // index 0 it would leave no mantissa, and at the end no exponent.
    const std::size_t e = f.find_last_of("+-");
    if (e == std::string_view::npos || e == 0 || e + 1 >= f.size()) return std::nullopt;
    const std::string_view mantissa = f.substr(0, e);
    for (char c : mantissa)
        if (c < '0' || c > '9') return std::nullopt;
    const auto digits = parse_number(std::string("0.") + std::string(mantissa));
    const auto exponent = parse_int(f.substr(e + 1));
    if (!digits || !exponent) return std::nullopt;
    const double power = f[e] == '-' ? -static_cast<double>(*exponent) : static_cast<double>(*exponent);
    // "-11606-4" has sign -1, digits 0.11606 and power -4, which gives -0.000011606.
    return sign * *digits * std::pow(10.0, power);
}

// Five columns: digits, or a letter and four digits for numbers from
// 100000 on (A is 10, I and O are not used).
std::optional<std::string> catalogue_number(std::string_view f) {
    f = trim(f);
    if (f.empty()) return std::nullopt;
    long value = 0;
    std::size_t start = 0;
    const char c = f.front();
    if (c >= 'A' && c <= 'Z') {
        // The letter stands for the two leading digits, so all five columns must be filled or the
        // place values would shift.
        if (c == 'I' || c == 'O' || f.size() != 5) return std::nullopt;
        value = c - 'A' + 10 - (c > 'I' ? 1 : 0) - (c > 'O' ? 1 : 0);
        start = 1;
    }
    for (std::size_t i = start; i < f.size(); ++i) {
        if (f[i] < '0' || f[i] > '9') return std::nullopt;
        value = value * 10 + (f[i] - '0');
    }
    // Leading zeros are lost, so 00005 and a blank-padded 5 give the same id.
    return std::to_string(value);
}

// Ties a line to its number and to the caller's error, so that a failed check can be reported and
// returned in one statement. line_no is 1 or 2 within the set; parse_tle() turns it into a line of
// the text.
struct Reader {
    std::string_view line;
    int line_no;
    ElementError &error;

    bool fail(const char *field, std::string what) {
        error = {line_no, field, std::move(what)};
        return false;
    }
    // A decimal number in columns first..last within min..max.
    bool number(std::size_t first, std::size_t last, const char *field, double &out, double min, double max) {
        const std::string_view f = columns(line, first, last);
        const auto v = parse_number(trim(f));
        if (!v) return fail(field, "not a number: '" + std::string(f) + "'");
        if (*v < min || *v > max) return fail(field, "out of range: '" + std::string(trim(f)) + "'");
        out = *v;
        return true;
    }
};

}  // namespace

// Fills a local set and moves it to out as the last step, so a failure leaves out untouched and
// writes only error. Both lines must pass the width, line number and, if asked for, checksum tests
// before a field is read.
bool parse_tle_lines(std::string_view line1, std::string_view line2, Elements &out, ElementError &error,
                     bool check_sum) {
    // Trimmed first, so that trailing blanks do not count towards the width.
    line1 = trim_right(line1);
    line2 = trim_right(line2);
    Elements e;
    Reader r1{line1, 1, error};
    Reader r2{line2, 2, error};
    for (Reader *r : {&r1, &r2}) {
        // The indexing and the columns() calls below rely on this test.
        if (r->line.size() < kTleWidth)
            return r->fail("length", std::to_string(r->line.size()) + " columns, a line has 69");
        if (r->line[0] != (r == &r1 ? '1' : '2') || r->line[1] != ' ')
            return r->fail("line number", std::string("the line does not start with '") + (r == &r1 ? '1' : '2') +
                                              " '");
        if (check_sum) {
            const char c = r->line[kTleWidth - 1];
            const int sum = checksum_of(r->line);
            if (c < '0' || c > '9' || c - '0' != sum)
                return r->fail("checksum", std::string("bad checksum: '") + c + "', the line adds up to " +
                                               std::to_string(sum));
        }
    }
    const auto id1 = catalogue_number(columns(line1, 3, 7));
    if (!id1) {
        std::string why = "not a number: '";
        why.append(columns(line1, 3, 7)).append("'");
        return r1.fail("catalogue number", why);
    }
    const auto id2 = catalogue_number(columns(line2, 3, 7));
    // Keeps lines of two different satellites from being joined. The ids are compared after
    // normalising, so different padding does not matter.
    if (!id2 || *id2 != *id1) {
        // Appended, not summed from a literal: GCC 12 warns falsely of an
        // overlapping copy in "'" + std::string(...) in the Release build.
        std::string why = "'";
        why.append(columns(line2, 3, 7)).append("' is not line 1's ").append(*id1);
        return r2.fail("catalogue number", why);
    }
    e.id = *id1;
    // A blank classification is taken as unclassified.
    e.classification = line1[7] == ' ' ? 'U' : line1[7];
    e.designator = std::string(trim(columns(line1, 10, 17)));

    const auto year = parse_int(trim(columns(line1, 19, 20)));
    const auto day = parse_number(trim(columns(line1, 21, 32)));
    // Day 1.0 is the start of 1 January. The upper bound lets day 366 through with any fraction,
    // whether or not the year is a leap year.
    if (!year || *year < 0 || !day || *day < 1.0 || *day >= 367.0)
        return r1.fail("epoch", "not a year and day: '" + std::string(columns(line1, 19, 32)) + "'");
    // Two-digit years turn at 57, the year of the first satellite: 56 is 2056 and 57 is 1957.
    const int full_year = static_cast<int>(*year < 57 ? 2000 + *year : 1900 + *year);
    // Days count from 1, so day 32.5 adds 31.5 days to 1 January and gives noon on 1 February.
    e.epoch = from_civil(full_year, 1, 1, 0, 0, 0) + (*day - 1.0) * kSecondsPerDay;

    if (!r1.number(34, 43, "mean motion derivative", e.mean_motion_dot, -1.0, 1.0)) return false;
    const auto ddot = implied_exponent(columns(line1, 45, 52));
    if (!ddot) return r1.fail("mean motion second derivative",
                              "not a number: '" + std::string(columns(line1, 45, 52)) + "'");
    e.mean_motion_ddot = *ddot;
    const auto bstar = implied_exponent(columns(line1, 54, 61));
    if (!bstar) return r1.fail("bstar", "not a number: '" + std::string(columns(line1, 54, 61)) + "'");
    e.bstar = *bstar;
    // Type 4 sets are fitted for SGP4-XP, whose terms differ.
    if (line1[62] != ' ' && line1[62] != '0')
        return r1.fail("ephemeris type", std::string("'") + line1[62] + "' is not 0 (SGP4)");
    const std::string_view set = trim(columns(line1, 65, 68));
    // A blank number is read as 0; other text must parse.
    const auto set_no = set.empty() ? std::optional<long>(0) : parse_int(set);
    if (!set_no) return r1.fail("element set number", "not a number: '" + std::string(set) + "'");
    e.element_set = static_cast<int>(*set_no);

    if (!r2.number(9, 16, "inclination", e.inclination, 0.0, 180.0) ||
        !r2.number(18, 25, "right ascension", e.raan, 0.0, 360.0))
        return false;
    // The point is implied, so 0006703 is 0.0006703 and the value stays below 1 without a range
    // check. The columns are not trimmed, so a blank among them fails.
    const std::string_view ecc = columns(line2, 27, 33);
    const auto ecc_value = ecc.find_first_not_of("0123456789") == std::string_view::npos
                               ? parse_number("0." + std::string(ecc))
                               : std::nullopt;
    if (!ecc_value) return r2.fail("eccentricity", "not seven digits: '" + std::string(ecc) + "'");
    e.eccentricity = *ecc_value;
    if (!r2.number(35, 42, "argument of perigee", e.arg_perigee, 0.0, 360.0) ||
        !r2.number(44, 51, "mean anomaly", e.mean_anomaly, 0.0, 360.0) ||
        !r2.number(53, 63, "mean motion", e.mean_motion, 0.0, 100.0))
        return false;
    const std::string_view rev = trim(columns(line2, 64, 68));
    const auto rev_no = rev.empty() ? std::optional<long>(0) : parse_int(rev);
    if (!rev_no) return r2.fail("revolution number", "not a number: '" + std::string(rev) + "'");
    e.rev_at_epoch = *rev_no;
    out = std::move(e);
    return true;
}

// Goes through the lines with one piece of state, the name waiting for its set. A bad set or stray
// line adds an error and reading goes on, so one text can give both sets and errors.
ParsedElements parse_tle(std::string_view text) {
    ParsedElements result;
    const std::vector<std::string_view> lines = split_lines(text);
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t name_line = kNone;  // index of a name line waiting for its set
    // The blank after the digit keeps a name that merely begins with 1 or 2 from being taken for
    // an element line.
    auto starts = [](std::string_view l, char c) { return l.size() >= 2 && l[0] == c && l[1] == ' '; };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = trim_right(lines[i]);
        const int line_no = static_cast<int>(i) + 1;
        // The blank test comes first because front() needs a character. Skipped lines still count
        // in line_no and leave a waiting name waiting.
        if (trim(line).empty() || line.front() == '#') continue;
        if (starts(line, '1')) {
            std::string name;
            if (name_line != kNone) {
                std::string_view n = trim(lines[name_line]);
                // Three-line sets may mark the name line with a leading "0 ", which is not part of
                // the name.
                if (n.size() >= 2 && n[0] == '0' && n[1] == ' ') n = trim(n.substr(2));
                name = std::string(n);
                name_line = kNone;
            }
            if (i + 1 >= lines.size() || !starts(trim_right(lines[i + 1]), '2')) {
                result.errors.push_back({line_no, "line 2", "line 1 of a set without its line 2"});
                continue;
            }
            Elements e;
            ElementError err;
            if (parse_tle_lines(line, lines[i + 1], e, err)) {
                e.name = std::move(name);
                result.sets.push_back(std::move(e));
            } else {
                err.line = line_no + err.line - 1;
                result.errors.push_back(std::move(err));
            }
            ++i;
            continue;
        }
        if (starts(line, '2')) {
            result.errors.push_back({line_no, "line 1", "line 2 of a set without its line 1"});
            name_line = kNone;
            continue;
        }
        // Of two names in a row the older is reported and the newer waits; name_line is an index
        // from 0, hence the + 1.
        if (name_line != kNone)
            result.errors.push_back({static_cast<int>(name_line) + 1, "name", "a name without an element set"});
        name_line = i;
    }
    // A name still waiting at the end of the text has no set either.
    if (name_line != kNone)
        result.errors.push_back({static_cast<int>(name_line) + 1, "name", "a name without an element set"});
    return result;
}

std::string ElementError::text() const { return "line " + std::to_string(line) + ", " + field + ": " + what; }

// The first byte that is neither white space nor part of a UTF-8 byte order mark picks the format.
// The readers get the whole text, so their line numbers count from its top. Blank text goes to
// parse_tle().
ParsedElements parse_elements(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    if (first != std::string_view::npos && (text[first] == '[' || text[first] == '{'))
        return parse_omm_json(text);
    if (first != std::string_view::npos && text[first] == '<') return parse_omm_xml(text);
    return parse_tle(text);
}

}  // namespace orbit
