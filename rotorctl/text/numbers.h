// Numbers as rotorctl reads and prints them.
#ifndef ROTORCTL_NUMBERS_H
#define ROTORCTL_NUMBERS_H

#include <string>

namespace rotorctl {

// A decimal comma is accepted where allow_comma is set. Only finite values
// are accepted; the whole text must be the number.
bool parse_number(const std::string &text, double &value, bool allow_comma = true);
bool parse_unsigned(const std::string &text, unsigned long max, unsigned long &value);

// The 32-bit float a value is sent as. False when it overflows, and when a
// value other than zero would arrive as zero or as a subnormal, which a
// controller may take as zero: what was asked for is not what is sent.
bool to_float(double value, float &out);

// The shortest decimal text that reads back as the same float.
std::string format_float(float value);

// Fixed decimals: format_fixed(12.5, 2) is "12.50".
std::string format_fixed(double value, int places);

}  // namespace rotorctl

#endif
