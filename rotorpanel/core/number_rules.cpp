#include "core/number_rules.h"

#include "core/console_error.h"

#include <cfloat>
#include <charconv>
#include <cmath>

namespace console {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::size_t SkipDigits(std::string_view text, std::size_t at)
{
    while (at < text.size() && IsDigit(text[at]))
        ++at;
    return at;
}

// The number's text with a full stop for the separator and no plus sign,
// or empty when the text is not a number of the user's format.
std::string PlainNumber(std::string_view text, std::string_view separator)
{
    std::string plain;
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        if (text[at] == '-')
            plain += '-';
        ++at;
    }
    const std::size_t whole = SkipDigits(text, at);
    const bool haveWhole = whole > at;
    plain.append(text.substr(at, whole - at));
    at = whole;
    bool haveFraction = false;
    if (!separator.empty() && text.substr(at, separator.size()) == separator) {
        at += separator.size();
        const std::size_t end = SkipDigits(text, at);
        plain += '.';
        plain.append(text.substr(at, end - at));
        haveFraction = end > at;
        at = end;
    }
    if (!haveWhole && !haveFraction)
        return std::string();
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
            ++exponent;
        const std::size_t end = SkipDigits(text, exponent);
        if (end == exponent)
            return std::string();
        plain += 'e';
        if (text[at + 1] == '-')
            plain += '-';
        plain.append(text.substr(exponent, end - exponent));
        at = end;
    }
    return at == text.size() ? plain : std::string();
}

} // namespace

std::string FormatFixed(double value, int decimals, std::string_view separator)
{
    // to_chars knows no locale and rounds the exact value; the separator is
    // put in afterwards.
    char buffer[512];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text;
    if (error != std::errc())
        return text;
    for (const char *p = buffer; p != end; ++p) {
        if (IsDigit(*p) || IsLetter(*p) || *p == '-')
            text += *p;
        else
            text.append(separator);
    }
    return text;
}

double StrToFloat(std::string_view text, std::string_view separator)
{
    const std::string plain = PlainNumber(Trimmed(text), separator);
    double value = 0.0;
    bool ok = !plain.empty();
    if (ok) {
        const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
        ok = error == std::errc() && end == plain.data() + plain.size() && std::isfinite(value);
    }
    if (!ok)
        throw ConsoleError("\"" + std::string(text) + "\" is not a valid number");
    return value;
}

int StrToIntDef(std::string_view text, int fallback)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || SkipDigits(text, 0) != text.size())
        return fallback;
    // Read with its sign, so the most negative number fits.
    std::string digits(negative ? 1 : 0, '-');
    digits.append(text);
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size() ? value : fallback;
}

float ToSingle(double value)
{
    if (value > static_cast<double>(FLT_MAX))
        return HUGE_VALF;
    if (value < -static_cast<double>(FLT_MAX))
        return -HUGE_VALF;
    return static_cast<float>(value);
}

double RoundToDecimals(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    const std::string text = FormatFixed(value, decimals, ".");
    double rounded = value;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

} // namespace console
