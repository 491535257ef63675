// The application identifier as the tools show, take and keep it: two
// 8-digit upper-case hexadecimal words, "69040095,008F6903". Beside the C
// record it describes, so the simulator and rotorctl read and write it alike.
#ifndef ROTOR_APP_ID_H
#define ROTOR_APP_ID_H

#include "rotorlink.h"

#include <string>

// "69040095,008F6903": the two words in hex.
std::string app_id_text(const azel_app_id &id);
// Reads "WORD1,WORD2", each 1 to 8 hexadecimal digits.
bool parse_app_id(const std::string &text, azel_app_id &id);
// The same with white space around it (blanks, tabs, CR and LF: a CRLF line
// end, blank lines), as an identifier file may hold it.
bool parse_kept_app_id(const std::string &text, azel_app_id &id);

#endif
