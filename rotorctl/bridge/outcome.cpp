#include "outcome.h"

#include "rotorlink.h"

namespace rotorctl {

Outcome outcome_of(std::int32_t code) {
    switch (code) {
    case AZEL_OK:
        return Outcome::Done;
    case AZEL_BAD_PARAM:
        return Outcome::Invalid;
    case AZEL_RECV_FAILED:
        return Outcome::TimedOut;
    case AZEL_BUSY:
        return Outcome::Busy;
    case AZEL_BAD_REPLY:
        return Outcome::BadReply;
    case AZEL_DEVICE_IN_USE:
        return Outcome::NotLoggedOn;
    default:  // a port, a send, a host or the link itself failing
        return Outcome::LinkDown;
    }
}

}  // namespace rotorctl
