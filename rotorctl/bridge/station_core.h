// The station core: what every front end of the bridge asks for, served a
// turn at a time in front of the one controller link. A turn costs at most
// one get-all, one stop and one set, however many clients asked: every
// position of the turn comes from the one get-all, the sets of the turn
// from one set of the last target received, and a stop keeps its place
// among the sets (those before it are dropped by it, one after it is sent
// after it).
#ifndef ROTORCTL_STATION_CORE_H
#define ROTORCTL_STATION_CORE_H

#include "link_keeper.h"
#include "station.h"

#include <functional>
#include <mutex>
#include <vector>

namespace rotorctl {

class Station {
public:
    Station(LinkKeeper &link, const double park[2]);

    // Serves one turn's requests, in the order given: results[i] answers
    // batch[i]. interrupted is looked at between exchanges; false when it
    // ended the turn early (the results are then incomplete).
    bool serve(const std::vector<StationRequest> &batch, std::vector<StationResult> &results,
               const std::function<bool()> &interrupted);
    // Any thread.
    StationStatus status();
    // Clients are connected: the idle link is read more often.
    void clients_connected(bool any) { link_.watch(any); }

private:
    void sent(double az, double el);

    LinkKeeper &link_;
    const double park_[2];
    std::mutex mutex_;              // for status() from other threads
    double target_az_, target_el_;  // the last target sent; NaN: none yet
};

}  // namespace rotorctl

#endif
