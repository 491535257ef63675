#include "console.h"

#include <unistd.h>

namespace rotorctl {

bool progress_line_fits() { return isatty(STDOUT_FILENO); }

}  // namespace rotorctl
