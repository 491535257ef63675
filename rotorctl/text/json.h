// The pieces of JSON that --json output is made of.
#ifndef ROTORCTL_JSON_H
#define ROTORCTL_JSON_H

#include <string>

namespace rotorctl {

std::string json_string(const std::string &text);
// The float's shortest text, or null when it is not finite.
std::string json_number(float value);

}  // namespace rotorctl

#endif
