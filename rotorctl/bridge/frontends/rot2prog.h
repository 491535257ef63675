// The Rot2Prog binary protocol, as trackers send it on a (virtual) serial
// port: 13-byte commands (stop, status, set) and 12-byte position replies.
// A command is 'W', the azimuth as four ASCII digits, its resolution in
// pulses per degree, the elevation the same way, the command byte and a
// space. A reply is 'W', the azimuth plus 360 in tenths of a degree as
// four bytes 0 to 9, the controller's pulses per degree, the elevation the
// same way, and a space. Status and stop are answered with the position,
// a set is not answered; nor is anything the controller cannot read: a
// frame of another command or with other than digits is refused (no
// client activity), bytes out of step are skipped.
#ifndef ROTORCTL_FRONTENDS_ROT2PROG_H
#define ROTORCTL_FRONTENDS_ROT2PROG_H

#include "station.h"

#include <cstdint>
#include <optional>

namespace rotorctl {

class Rot2progSession : public Session {
public:
    // pulses: the resolution the replies report (10: a tenth of a degree),
    // which clients take for the sets they send.
    explicit Rot2progSession(std::uint8_t pulses = 10) : pulses_(pulses) {}
    Next next(std::string &in, StationRequest &req, std::string &out) override;
    std::string reply(const StationResult &result) override;

    static constexpr std::size_t kCommandSize = 13, kReplySize = 12;
    static constexpr std::uint8_t kStop = 0x0F, kStatus = 0x1F, kSet = 0x2F;

private:
    std::uint8_t pulses_;
    enum class Asked { Nothing, Set, Stop, Status };
    Asked asked_ = Asked::Nothing;
    bool report_next_ = false;  // a stop was done: its reply is the position
};

}  // namespace rotorctl

#endif
