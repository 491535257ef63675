#include "fields.h"

#include "json.h"
#include "numbers.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace rotorctl {

namespace {

const std::vector<const char *> kOffOn = {"OFF", "ON"};
const std::vector<const char *> kStartStop = {"IMMEDIATELY", "SOFTLY"};
const std::vector<const char *> kControl = {"NONE", "COM 0", "COM 1", "ETH", "USB"};
const std::vector<const char *> kProtocol = {"NONE", "VORNA P1", "VORNA P2", "VORNA TRION",
                                             "YAESU"};

#define CFG(field, items) \
    Field { #field, offsetof(azel_config, field), FieldType::Byte, items }
#define ROT(field, type, items) \
    Field { #field, offsetof(azel_rotor_config, field), type, items }

// Normalised for comparison: upper case, blanks removed ("1:az,2:el").
std::string squeeze(const std::string &text) {
    std::string out;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

float read_float(const std::uint8_t *at) {
    float f;
    std::memcpy(&f, at, sizeof f);
    return f;
}

}  // namespace

const std::vector<Field> &config_fields() {
    static const std::vector<Field> fields = {
        Field{"template", offsetof(azel_config, template_), FieldType::Byte,
              {"1:NC, 2:NC", "1:AZ, 2:NC", "1:NC, 2:EL", "1:AZ, 2:EL", "1:AZ, 2:AZ"}},
        CFG(use_short_way, kOffOn),
        CFG(use_elevation_map, kOffOn),
        CFG(const_elevation_map, kOffOn),
        CFG(mouse_control, kOffOn),
        CFG(start_rotor, kStartStop),
        CFG(stop_rotor, kStartStop),
        CFG(show_azimuth, (std::vector<const char *>{"NORMAL", "MATH"})),
        CFG(control1, kControl),
        CFG(protocol1, kProtocol),
        CFG(control2, kControl),
        CFG(protocol2, kProtocol),
        CFG(pair_rotors, kOffOn),
    };
    return fields;
}

const std::vector<Field> &rotor_config_fields() {
    const std::vector<const char *> none;
    static const std::vector<Field> fields = {
        ROT(min_angle, FieldType::Float, none),
        ROT(max_angle, FieldType::Float, none),
        ROT(gear, FieldType::Float, none),
        ROT(stop_at, FieldType::Float, none),
        ROT(state, FieldType::Byte, kOffOn),
        ROT(type, FieldType::Byte, (std::vector<const char *>{"DIGITAL", "ANALOG"})),
        ROT(kind, FieldType::Byte, (std::vector<const char *>{"AZIMUTH", "ELEVATION"})),
        ROT(input, FieldType::Byte, (std::vector<const char *>{"MECHANIC", "ELECTRONIC"})),
        ROT(start_time1, FieldType::Byte, none),
        ROT(start_time2, FieldType::Byte, none),
        ROT(start_time3, FieldType::Byte, none),
        ROT(start_power1, FieldType::Byte, none),
        ROT(start_power2, FieldType::Byte, none),
        ROT(start_power3, FieldType::Byte, none),
        ROT(stop_time1, FieldType::Byte, none),
        ROT(stop_time2, FieldType::Byte, none),
        ROT(stop_time3, FieldType::Byte, none),
        ROT(stop_power1, FieldType::Byte, none),
        ROT(stop_power2, FieldType::Byte, none),
        ROT(stop_power3, FieldType::Byte, none),
        ROT(max_power, FieldType::Byte, none),
        ROT(pulses_timeout, FieldType::Byte, none),
        ROT(reserved, FieldType::Reserved, none),
    };
    return fields;
}

#undef CFG
#undef ROT

const Field *find_field(const std::vector<Field> &fields, const std::string &name) {
    for (const auto &f : fields)
        if (name == f.name) return &f;
    return nullptr;
}

std::string field_text(const Field &field, const std::uint8_t *block) {
    const std::uint8_t *at = block + field.offset;
    switch (field.type) {
    case FieldType::Float:
        return format_float(read_float(at));
    case FieldType::Reserved: {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02X %02X", at[0], at[1]);
        return buf;
    }
    case FieldType::Byte:
        break;
    }
    return item_text(field, *at);
}

std::string item_text(const Field &field, unsigned value) {
    if (value < field.items.size()) return field.items[value];
    return std::to_string(value);
}

std::string field_json(const Field &field, const std::uint8_t *block) {
    const std::uint8_t *at = block + field.offset;
    if (field.type == FieldType::Float) return json_number(read_float(at));
    if (field.type == FieldType::Reserved || (*at < field.items.size()))
        return json_string(field_text(field, block));
    return std::to_string(*at);
}

std::string set_field(const Field &field, const std::string &value, std::uint8_t *block) {
    std::uint8_t *at = block + field.offset;
    if (field.type == FieldType::Reserved)
        return std::string(field.name) + " is not interpreted and cannot be set";
    if (field.type == FieldType::Float) {
        double d;
        float f;
        if (!parse_number(value, d))
            return std::string(field.name) + ": not a number: \"" + value + "\"";
        if (!to_float(d, f))
            return std::string(field.name) + ": \"" + value +
                   "\" is out of range or too near zero for a 32-bit float";
        std::memcpy(at, &f, sizeof f);
        return {};
    }
    const std::string want = squeeze(value);
    for (std::size_t i = 0; i < field.items.size(); ++i) {
        if (want == squeeze(field.items[i])) {
            *at = static_cast<std::uint8_t>(i);
            return {};
        }
    }
    unsigned long n;
    if (parse_unsigned(value, 255, n)) {
        *at = static_cast<std::uint8_t>(n);
        return {};
    }
    std::string msg = std::string(field.name) + ": \"" + value + "\" is ";
    if (field.items.empty()) return msg + "not a number from 0 to 255";
    msg += "not one of";
    for (std::size_t i = 0; i < field.items.size(); ++i)
        msg += std::string(i ? ", " : " ") + "\"" + field.items[i] + "\"";
    return msg + " (or a number from 0 to 255)";
}

bool split_assignment(const std::string &arg, std::string &name, std::string &value) {
    const auto eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    name = arg.substr(0, eq);
    value = arg.substr(eq + 1);
    return true;
}

std::string apply_assignments(const std::vector<Field> &fields,
                              const std::vector<std::string> &assignments, std::uint8_t *block) {
    if (assignments.empty()) return "no NAME=VALUE given";
    for (const auto &a : assignments) {
        std::string name, value;
        if (!split_assignment(a, name, value)) return "not NAME=VALUE: \"" + a + "\"";
        const Field *f = find_field(fields, name);
        if (!f) {
            std::string msg = "unknown field \"" + name + "\"; fields are:";
            for (const auto &k : fields) msg += std::string(" ") + k.name;
            return msg;
        }
        std::string err = set_field(*f, value, block);
        if (!err.empty()) return err;
    }
    return {};
}

}  // namespace rotorctl
