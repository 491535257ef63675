// The user's decimal separator under Win32, read from the locale once.
#ifndef ROTORPANEL_WIN32_WIN_LOCALE_H
#define ROTORPANEL_WIN32_WIN_LOCALE_H

#include <string>

// As GetLocaleInfoA gives it for the user's locale: one character in the
// ANSI code page; a full stop when the locale gives none.
const std::string &DecimalSeparator();
// The same as a UTF-16 character, as typed characters arrive.
char32_t DecimalSeparatorChar();

#endif
