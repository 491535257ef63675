// What became of a request to the station, in the station's own terms;
// each front end says it in its protocol (rotctld as an RPRT code, the web
// console as an HTTP status, the serial protocols by their silence).
#ifndef ROTORCTL_OUTCOME_H
#define ROTORCTL_OUTCOME_H

#include <cstdint>

namespace rotorctl {

enum class Outcome {
    Done,
    Invalid,      // not a request the station takes (bad number, nothing to keep)
    OutOfRange,   // no rotor reaches the target
    NoRotor,      // no rotor for this axis under the controller's template
    LinkDown,     // no link right now, or the bridge is stopping
    TimedOut,     // no whole reply from the controller in time
    BadReply,     // a reply that makes no sense
    NotLoggedOn,  // the controller is held by another user
    Busy,         // the link is busy with another call
    Held,         // another client has control (--control-hold)
};

// The outcome of a library call's result code; LinkDown for codes the
// library does not document.
Outcome outcome_of(std::int32_t code);

}  // namespace rotorctl

#endif
