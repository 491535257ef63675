// OMM element sets: CelesTrak's JSON (an array of flat objects) and the
// XML of an <ndm> document with its <omm> sections. Both become a table of
// field names and texts, read into an element set one way.
#include <map>
#include <string>

#include "orbit/elements.h"
#include "text_fields.h"

#ifndef ORBIT_NO_JSON
#include <nlohmann/json.hpp>
#endif

namespace orbit {

namespace {

// One field's text with the line it came from, so that an error found after the scan can still
// point into the input. Both formats reduce to a map of these, and a name repeated within a set
// keeps its last value.
struct Field {
    std::string text;
    int line;
};
using Fields = std::map<std::string, Field>;

// The line of a byte offset, counted from 1: the newlines before the offset plus one. A newline
// belongs to the line it ends, so in "a\nb" offset 1 gives 1 and offset 2 gives 2. An offset past
// the end counts the whole text.
int line_at(std::string_view text, std::size_t offset) {
    int line = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i)
        if (text[i] == '\n') ++line;
    return line;
}

// Turns one field table into an element set and stops at the first field that fails. It holds
// references to the table and to the error, so both must outlive it.
class OmmReader {
public:
    OmmReader(const Fields &f, int line, ElementError &error) : f_(f), line_(line), error_(error) {}

    // On failure e may already be partly filled, so callers must drop it when this returns false.
    bool read(Elements &e) {
        const Field *id = find("NORAD_CAT_ID");
        if (!id) return missing("NORAD_CAT_ID");
        const auto n = parse_int(trim(id->text));
        if (!n || *n <= 0 || *n > 999999999) return bad("NORAD_CAT_ID", *id, "not a catalogue number");
        // Writing the number back as text drops leading zeros, the same form catalogue_number()
        // gives for element lines.
        e.id = std::to_string(*n);
        if (const Field *name = find("OBJECT_NAME")) e.name = std::string(trim(name->text));
        if (const Field *d = find("OBJECT_ID")) e.designator = std::string(trim(d->text));
        // A blank text keeps the default of Elements; front() needs at least one character.
        if (const Field *c = find("CLASSIFICATION_TYPE"); c && !trim(c->text).empty())
            e.classification = trim(c->text).front();
        // An absent theory passes and only a different one is refused, since mean elements fit
        // only the model they were fitted with.
        if (const Field *theory = find("MEAN_ELEMENT_THEORY"); theory && trim(theory->text) != "SGP4")
            return bad("MEAN_ELEMENT_THEORY", *theory, "not SGP4");
        if (const Field *type = find("EPHEMERIS_TYPE"); type && trim(type->text) != "0")
            return bad("EPHEMERIS_TYPE", *type, "not 0 (SGP4)");

        const Field *epoch = find("EPOCH");
        if (!epoch) return missing("EPOCH");
        const auto t = parse_iso8601(trim(epoch->text));
        if (!t) return bad("EPOCH", *epoch, "not an ISO 8601 time");
        e.epoch = *t;

        double set = 0, rev = 0;
        // The chain stops at the first bad field, so the error describes that one alone.
        // Eccentricity ends just below 1 because SGP4 covers closed orbits only.
        if (!(number("MEAN_MOTION", e.mean_motion, 0.0, 100.0, true) &&
              number("ECCENTRICITY", e.eccentricity, 0.0, 0.9999999, true) &&
              number("INCLINATION", e.inclination, 0.0, 180.0, true) &&
              number("RA_OF_ASC_NODE", e.raan, 0.0, 360.0, true) &&
              number("ARG_OF_PERICENTER", e.arg_perigee, 0.0, 360.0, true) &&
              number("MEAN_ANOMALY", e.mean_anomaly, 0.0, 360.0, true) &&
              number("BSTAR", e.bstar, -1.0, 1.0, true) &&
              number("MEAN_MOTION_DOT", e.mean_motion_dot, -1.0, 1.0, false) &&
              number("MEAN_MOTION_DDOT", e.mean_motion_ddot, -1.0, 1.0, false) &&
              number("ELEMENT_SET_NO", set, 0.0, 9999.0, false) &&
              number("REV_AT_EPOCH", rev, 0.0, 1e9, false)))
            return false;
        // The ranges above keep both casts within int and long; a fraction is cut off.
        e.element_set = static_cast<int>(set);
        e.rev_at_epoch = static_cast<long>(rev);
        return true;
    }

private:
    const Field *find(const char *name) const {
        const auto it = f_.find(name);
        return it == f_.end() ? nullptr : &it->second;
    }
    bool missing(const char *name) {
        // There is no field to point at, so the line is the one given for the whole set.
        error_ = {line_, name, "missing"};
        return false;
    }
    bool bad(const char *name, const Field &f, const char *why) {
        error_ = {f.line, name, std::string(why) + ": '" + f.text + "'"};
        return false;
    }
    bool number(const char *name, double &out, double min, double max, bool required) {
        const Field *f = find(name);
        // An absent optional field succeeds and leaves out as the caller set it, which is why set
        // and rev start at 0 in read().
        if (!f) return required ? missing(name) : true;
        const auto v = parse_number(trim(f->text));
        if (!v) return bad(name, *f, "not a number");
        if (*v < min || *v > max) return bad(name, *f, "out of range");
        out = *v;
        return true;
    }

    const Fields &f_;
    int line_;
    ElementError &error_;
};

// A set ends up as one entry, in sets or in errors, so a bad one does not stop those after it.
void add_set(ParsedElements &out, const Fields &fields, int line) {
    Elements e;
    ElementError err;
    if (OmmReader(fields, line, err).read(e))
        out.sets.push_back(std::move(e));
    else
        out.errors.push_back(std::move(err));
}

// XML: the text of an element's simple content, entities replaced.
std::string xml_text(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        static const std::pair<std::string_view, char> kEntities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        bool done = false;
        for (const auto &[name, c] : kEntities)
            if (s.substr(i, name.size()) == name) {
                out += c;
                // The loop's own ++i takes the last step past the semicolon. Replaced text is not
                // looked at again, so an escaped ampersand followed by "lt;" stays "&lt;" and does
                // not become '<'.
                i += name.size() - 1;
                done = true;
                break;
            }
        // An ampersand that starts none of the five entities, such as a numeric reference, is kept
        // as it stands.
        if (!done) out += '&';
    }
    return out;
}

}  // namespace

// Scans for tags instead of building a tree. The nesting inside a section is ignored, so leaves at
// any depth land in one table by name.
ParsedElements parse_omm_xml(std::string_view text) {
    ParsedElements out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t open = text.find("<omm", pos);
        // The character after "<omm" must end the name, or an element whose name merely begins
        // that way would count as a section.
        while (open != std::string_view::npos && open + 4 < text.size() && text[open + 4] != '>' &&
               text[open + 4] != ' ' && text[open + 4] != '\t' && text[open + 4] != '\n' && text[open + 4] != '\r')
            open = text.find("<omm", open + 4);
        if (open == std::string_view::npos) break;
        const int omm_line = line_at(text, open);
        const std::size_t close = text.find("</omm>", open);
        if (close == std::string_view::npos) {
            // The end of this set is unknown, so the scan stops here; sets already read stay in
            // the result.
            out.errors.push_back({omm_line, "omm", "no closing </omm>"});
            break;
        }
        // Leaf elements: <NAME>text</NAME>; <NAME/> is an empty one.
        Fields fields;
        const std::string_view body = text.substr(open, close - open);
        std::size_t p = 0;
        while ((p = body.find('<', p)) != std::string_view::npos) {
            const std::size_t end = body.find('>', p);
            if (end == std::string_view::npos) break;
            std::string_view tag = body.substr(p + 1, end - p - 1);
            // These tags hold no text of their own. A self-closed field stays out of the table, so
            // read() treats it as missing.
            if (tag.empty() || tag[0] == '/' || tag[0] == '?' || tag[0] == '!' || tag.back() == '/') {
                p = end + 1;
                continue;
            }
            const std::size_t space = tag.find_first_of(" \t\r\n");
            const std::string name(tag.substr(0, space));
            const std::size_t content = end + 1;
            const std::size_t next = body.find('<', content);
            const std::string closing = "</" + name + ">";
            // A leaf is a tag whose next '<' begins its own closing tag; in a container a child
            // comes first. Adding open turns the offset in body back into one in text.
            if (next != std::string_view::npos && body.compare(next, closing.size(), closing) == 0)
                fields[name] = {xml_text(body.substr(content, next - content)),
                                line_at(text, open + content)};
            // Moves past this tag only, not its content, so that a container's children are
            // visited next.
            p = end + 1;
        }
        add_set(out, fields, omm_line);
        pos = close + 6;
    }
    if (out.sets.empty() && out.errors.empty()) out.errors.push_back({1, "omm", "no <omm> section"});
    return out;
}

#ifndef ORBIT_NO_JSON

ParsedElements parse_omm_json(std::string_view text) {
    ParsedElements out;
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error &e) {
        // The library counts bytes from 1, so the offset is one less; 0 stays 0, as subtracting
        // would wrap round.
        out.errors.push_back({line_at(text, e.byte == 0 ? 0 : e.byte - 1), "JSON", "not JSON"});
        return out;
    }
    // The line each object starts on: the depth-1 (or the lone depth-0)
    // braces, strings skipped.
    std::vector<int> starts;
    {
        int depth = 0, line = 1;
        bool in_string = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '\n') ++line;
            if (in_string) {
                // Steps over the escaped character, so that an escaped quote does not end the
                // string.
                if (c == '\\') ++i;
                else if (c == '"') in_string = false;
                continue;
            }
            if (c == '"') in_string = true;
            // Tested before depth changes: an array's objects open at depth 1 and a lone object at
            // 0, while objects nested in them open deeper.
            if (c == '{' && depth == (doc.is_array() ? 1 : 0)) starts.push_back(line);
            if (c == '{' || c == '[') ++depth;
            if (c == '}' || c == ']') --depth;
        }
    }
    // A lone object is wrapped in an array so that one loop serves both shapes.
    const nlohmann::json list = doc.is_array() ? doc : nlohmann::json::array({doc});
    for (std::size_t i = 0; i < list.size(); ++i) {
        const int line = i < starts.size() ? starts[i] : 1;
        const nlohmann::json &o = list[i];
        if (!o.is_object()) {
            out.errors.push_back({line, "JSON", "not an object"});
            continue;
        }
        Fields fields;
        for (const auto &[key, value] : o.items()) {
            // Numbers go back to text so that quoted and bare values take the same path through
            // OmmReader. Null, booleans and nested values are left out, which makes a required
            // field count as missing. The line is the object's, not the field's.
            if (value.is_string())
                fields[key] = {value.get<std::string>(), line};
            else if (value.is_number_integer())
                fields[key] = {std::to_string(value.get<long long>()), line};
            else if (value.is_number())
                fields[key] = {value.dump(), line};
        }
        add_set(out, fields, line);
    }
    return out;
}

#else

// Keeps parse_elements() linking without the JSON library and reports the input as an error
// instead of returning an empty result.
ParsedElements parse_omm_json(std::string_view) {
    ParsedElements out;
    out.errors.push_back({1, "JSON", "OMM as JSON is not read by this build; use XML or element lines"});
    return out;
}

#endif

}  // namespace orbit
