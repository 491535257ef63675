// The front ends serve runs beside the rotctld listener, as the command
// line gives them: --gs232 (GS-232B), --gs232a, --easycomm and --rot2prog
// on a serial port (LINK[@BAUD]), --udp on a UDP socket ([HOST:]PORT).
#ifndef ROTORCTL_FRONTENDS_FRONT_END_OPTIONS_H
#define ROTORCTL_FRONTENDS_FRONT_END_OPTIONS_H

#include "sysio.h"

#include <string>

namespace rotorctl {

struct FrontEndOption {
    enum Kind { Gs232B, Gs232A, Easycomm, Rot2prog, Udp } kind = Gs232B;
    std::string port;          // serial: a path (Linux) or a COM name (Windows)
    unsigned baud = 9600;      // serial: the line speed of a device
    sysio::Endpoint at;  // Udp: where to bind
};

// Each kind's option, its name in start-up and log lines, and what --help
// says of it.
struct FrontEndFlag {
    FrontEndOption::Kind kind;
    const char *option;
    const char *name;
    const char *help;
};
inline constexpr FrontEndFlag kFrontEndFlags[] = {
    {FrontEndOption::Gs232B, "--gs232", "gs232b", "GS-232B commands on a serial port"},
    {FrontEndOption::Gs232A, "--gs232a", "gs232a", "GS-232A commands on a serial port"},
    {FrontEndOption::Easycomm, "--easycomm", "easycomm", "EasyComm II commands on a serial port"},
    {FrontEndOption::Rot2prog, "--rot2prog", "rot2prog", "Rot2Prog frames on a serial port"},
    {FrontEndOption::Udp, "--udp", "udp",
     "PstRotator and N1MM Logger heading datagrams on UDP (on 127.0.0.1 unless HOST is given)"},
};

inline const FrontEndFlag &front_end_flag(FrontEndOption::Kind kind) {
    for (const FrontEndFlag &f : kFrontEndFlags)
        if (f.kind == kind) return f;
    return kFrontEndFlags[0];
}

}  // namespace rotorctl

#endif
