// Command line of rotorsim.
#ifndef ROTORSIM_OPTIONS_H
#define ROTORSIM_OPTIONS_H

#include "controller.h"
#include "faults.h"
#include "sysio.h"

#include <optional>
#include <string>

namespace rotorsim {

struct Options {
    std::optional<sysio::Endpoint> tcp;  // none: no TCP
    bool pty = false;
    std::string pty_link;  // empty: no link
    double speed = kDefaultSpeed;
    std::size_t el_map_size = kDefaultElMapSize;
    std::string state_file;
    long idle_timeout = 60;  // seconds a TCP client may send no whole request; 0: for ever
    bool verbose = false;
    bool help = false;
    bool version = false;
    Faults faults;
};

// Parses argv; on failure returns false with a one-line message in error.
bool parse_options(int argc, char **argv, Options &options, std::string &error);

std::string usage_text();

}  // namespace rotorsim

#endif
