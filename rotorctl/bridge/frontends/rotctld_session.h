// The rotctld protocol as a session of the serve loop: requests are lines
// ending in '\n', parsed and answered by protocol.h.
#ifndef ROTORCTL_ROTCTLD_SESSION_H
#define ROTORCTL_ROTCTLD_SESSION_H

#include "rotctld_protocol.h"
#include "station.h"

namespace rotorctl {

class RotctldSession final : public Session {
public:
    Next next(std::string &in, StationRequest &req, std::string &out) override;
    std::string reply(const StationResult &result) override;
    // The line still open past the limit is answered RPRT -1 when it ends.
    void overflowed() override { discarding_ = true; }

private:
    bool discarding_ = false;
    Request asked_;
};

}  // namespace rotorctl

#endif
