// Numbers typed and shown in the user's format. The decimal separator is the
// caller's: each front end reads it from its own locale once, at start.
#ifndef ROTORPANEL_CORE_NUMBER_RULES_H
#define ROTORPANEL_CORE_NUMBER_RULES_H

#include <string>
#include <string_view>

namespace console {

// "%.Nf" with the given decimal separator and no digit grouping: the exact
// binary value rounded to N decimals, ties to even.
std::string FormatFixed(double value, int decimals, std::string_view separator);

// Text in the user's format to a number: optional blanks, an optional sign,
// digits with at most one separator, an optional exponent. Anything else
// (empty, a lone separator, two separators, other letters, a number beyond
// the double range) raises ConsoleError "\"text\" is not a valid number".
double StrToFloat(std::string_view text, std::string_view separator);

// A whole number in decimal (leading blanks and a sign allowed), or the
// fallback when the text is not one or does not fit.
int StrToIntDef(std::string_view text, int fallback);

// Narrows to a 32-bit float; a number beyond its range becomes an infinity
// of the same sign.
float ToSingle(double value);

// The value a decimal spin edit showing this many decimals holds.
double RoundToDecimals(double value, int decimals);

} // namespace console

#endif
