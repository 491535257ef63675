// One turn's requests from every front end, gathered and then served
// together by the station, each handed its result.
#ifndef ROTORCTL_TURN_H
#define ROTORCTL_TURN_H

#include "station.h"
#include "station_core.h"

#include <functional>
#include <vector>

namespace rotorctl {

class Turn {
public:
    using Done = std::function<void(const StationResult &)>;

    // who: for the station's record of targets (--log).
    void add(const StationRequest &req, Done done, Origin who = {});
    bool empty() const { return batch_.empty(); }
    // Serves what was gathered, hands each its result in the order added,
    // and starts the next turn empty. False when a stop ended the turn
    // (each was handed RPRT -6).
    bool serve(Station &station, const std::function<bool()> &interrupted);

private:
    std::vector<StationRequest> batch_;
    std::vector<Done> done_;
    std::vector<Origin> who_;
    std::vector<StationResult> results_;
};

}  // namespace rotorctl

#endif
