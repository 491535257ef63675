// The application identifier as text.
#ifndef ROTORCTL_APP_ID_H
#define ROTORCTL_APP_ID_H

#include "rotor_common.h"
#include "rotorlink.h"

#include <string>

namespace rotorctl {

// Two 8-digit upper-case hexadecimal words: "69040095,008F6903".
using rotorcommon::app_id_text;
// Reads "WORD1,WORD2", each 1 to 8 hexadecimal digits.
bool parse_app_id(const std::string &text, azel_app_id &id);
// The same with white space around it (blanks, tabs, CR and LF: a CRLF line
// end, blank lines), as an identifier file may hold it.
bool parse_kept_app_id(const std::string &text, azel_app_id &id);

}  // namespace rotorctl

#endif
