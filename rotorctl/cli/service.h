// rotorctl service: a station's serve as a Windows service, one per NAME,
// started with Windows and restarted when it fails; its identifier file and
// log in %ProgramData%\rotorctl\NAME\. Windows only.
#ifndef ROTORCTL_SERVICE_H
#define ROTORCTL_SERVICE_H

#include "link_calls.h"

#include <string>
#include <vector>

namespace rotorctl {

// "service install NAME [serve options]", "service remove NAME",
// "service list", and "service run NAME [serve options]", the command line
// the service control manager starts; the exit status.
int service_main(const std::vector<std::string> &args, Rotorlink &link);

// The lines --help gives the service.
std::string service_help();

// One command line of the words, each quoted as the C runtime's parse of a
// command line (and CommandLineToArgvW) reads it back word for word.
std::string windows_command_line(const std::vector<std::string> &words);

}  // namespace rotorctl

#endif
