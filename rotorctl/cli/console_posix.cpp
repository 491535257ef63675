#include "console.h"
#include "options.h"

#include <unistd.h>

namespace rotorctl {

const Platform kThisPlatform = kLinux;
const char *const kThisPlatformName = "Linux";

const char *const kSerialNames = "COMn or a device path such as /dev/ttyUSB0";
const char *const kIdFileDefault = "${XDG_STATE_HOME:-$HOME/.local/state}/rotorctl/app-id";
const char *const kTokenFileDefault = "${XDG_STATE_HOME:-$HOME/.local/state}/rotorctl/\nhttp-token";
const char *const kFrontEndLinks =
    "  LINK is a path at which serve makes a pseudo-terminal for the tracker to\n"
    "  open (the link is removed at exit), or an existing serial device such as\n"
    "  /dev/ttyUSB0, at BAUD (9600 by default).";

bool progress_line_fits() { return isatty(STDOUT_FILENO); }

}  // namespace rotorctl
