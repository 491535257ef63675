// OMM element sets (JSON and XML).
#include "elements.h"

namespace orbit {

ParsedElements parse_omm_json(std::string_view) { return {}; }
ParsedElements parse_omm_xml(std::string_view) { return {}; }

}  // namespace orbit
