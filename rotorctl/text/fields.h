// The fields of the controller and rotor configuration blocks by name, with
// the item texts of the fields that have items.
#ifndef ROTORCTL_FIELDS_H
#define ROTORCTL_FIELDS_H

#include "rotorlink.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rotorctl {

enum class FieldType { Byte, Float, Reserved };

struct Field {
    const char *name;
    std::size_t offset;  // byte offset in the block
    FieldType type;
    std::vector<const char *> items;  // item texts by index; empty: plain number
};

const std::vector<Field> &config_fields();        // azel_config, 13 fields
const std::vector<Field> &rotor_config_fields();  // azel_rotor_config, 22 fields + reserved

const Field *find_field(const std::vector<Field> &fields, const std::string &name);

// A field's value in a block as text: the item text, or the number when
// the value has no item (or the field has none).
std::string field_text(const Field &field, const std::uint8_t *block);
// The same for a value given on its own.
std::string item_text(const Field &field, unsigned value);
// JSON value of a field: a string for item texts and reserved, a number
// otherwise.
std::string field_json(const Field &field, const std::uint8_t *block);

// Sets one field of a block from its text (the item text, compared without
// regard to case and blanks, or a number). Returns an empty string on
// success, else what is wrong with the value; the block is then unchanged.
std::string set_field(const Field &field, const std::string &value, std::uint8_t *block);

// NAME=VALUE split at the first '='.
bool split_assignment(const std::string &arg, std::string &name, std::string &value);

// Parses NAME=VALUE arguments against a field table and applies them to a
// block in the order given. Returns an empty string on success, else the
// message for the first bad argument (the block may then be partly changed:
// callers parse into a scratch copy first).
std::string apply_assignments(const std::vector<Field> &fields,
                              const std::vector<std::string> &assignments, std::uint8_t *block);

}  // namespace rotorctl

#endif
