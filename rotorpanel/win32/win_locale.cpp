#include "win_locale.h"

#include <windows.h>

const std::string &DecimalSeparator()
{
    static const std::string separator = [] {
        char text[8] = {};
        const int length = GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, text, sizeof text);
        // length counts the terminating null.
        return length == 2 ? std::string(1, text[0]) : std::string(".");
    }();
    return separator;
}

char32_t DecimalSeparatorChar()
{
    static const char32_t separator = [] {
        wchar_t wide[2] = {};
        const std::string &narrow = DecimalSeparator();
        if (MultiByteToWideChar(CP_ACP, 0, narrow.data(), 1, wide, 1) != 1)
            return U'.';
        return static_cast<char32_t>(wide[0]);
    }();
    return separator;
}
