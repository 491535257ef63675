#include "rotor_common.h"

#include <cstdio>

namespace rotorcommon {

std::string app_id_text(const azel_app_id &id) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%08X,%08X", static_cast<unsigned>(id.word1), static_cast<unsigned>(id.word2));
    return buf;
}

}  // namespace rotorcommon
