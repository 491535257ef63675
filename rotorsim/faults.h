// The faults rotorsim can put into its replies: the flags that ask for them
// and what each does to a reply, its timing and the line.
#ifndef ROTORSIM_FAULTS_H
#define ROTORSIM_FAULTS_H

#include "controller.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
    int angle_noise_mdeg = 0;  // angles read are off by up to this, in 1/1000 degree
    std::optional<float> angles;  // for tests: every angle read reports this (NaN, infinity)

    // The line drops once this many replies went out on it.
    bool line_drops(unsigned long replies) const { return drop_after && replies >= *drop_after; }
};

// One fault flag of the command line. A flag with a value takes a whole
// number from low to high.
struct FaultFlag {
    const char *name;      // "--split"
    const char *value;     // "MS", or nullptr for a plain flag
    long low, high;
    const char *range;     // for the message on a bad value
    const char *help;      // lines after the first start in column 22
    void (*set)(Faults &faults, long value);
};

// The flag of that name, or nullptr.
const FaultFlag *find_fault_flag(const std::string &name);
// The help lines of every fault flag, in table order.
std::string fault_flags_help();

// Applies the reply faults (angle noise, status, echo, corruption, header
// only) to a sealed reply in place.
void apply_faults(const Faults &faults, Answer &answer);

// A piece of a reply to send, `pause` after the request (the first piece)
// or after the piece before it.
struct ReplyPiece {
    std::chrono::milliseconds pause;
    std::vector<std::uint8_t> bytes;
};
// The reply as the timing faults send it: after the delay, in two halves
// with the split between them.
std::vector<ReplyPiece> reply_pieces(const Faults &faults, std::vector<std::uint8_t> reply);

}  // namespace rotorsim

#endif
