// Command line of rotorsim, and the faults it can put into its replies.
#ifndef ROTORSIM_OPTIONS_H
#define ROTORSIM_OPTIONS_H

#include "controller.h"

#include <optional>
#include <string>

namespace rotorsim {

struct Faults {
    bool silent = false;       // answer nothing
    bool header_only = false;  // send only the first 8 bytes of a reply
    bool corrupt = false;      // flip reply byte 8 after sealing
    bool wrong_echo = false;   // command word without bit 15 (XOR still 0)
    std::optional<int> split_ms;  // two pieces, this pause between them
    int delay_ms = 0;             // pause before a reply
    std::optional<std::uint8_t> status;       // forced status byte
    std::optional<unsigned long> drop_after;  // replies before the line drops
};

struct Options {
    bool tcp = false;
    std::string tcp_host = "127.0.0.1";
    std::string tcp_port;
    bool pty = false;
    std::string pty_link;  // empty: no link
    double speed = kDefaultSpeed;
    std::size_t el_map_size = kDefaultElMapSize;
    std::string state_file;
    bool verbose = false;
    bool help = false;
    Faults faults;
};

// Parses argv; on failure returns false with a one-line message in error.
bool parse_options(int argc, char **argv, Options &options, std::string &error);

const char *usage_text();

// Applies the reply faults (status, echo, corruption, header only) to a
// sealed reply in place; timing faults are the transport's business.
void apply_faults(const Faults &faults, Answer &answer);

}  // namespace rotorsim

#endif
