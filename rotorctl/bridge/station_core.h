// The station core: what every front end of the bridge asks for, served a
// turn at a time in front of the one controller link. A turn costs at most
// one get-all, one stop and one set, however many clients asked: every
// position of the turn comes from the one get-all, the sets of the turn
// from one set of the last target received, and a stop keeps its place
// among the sets (those before it are dropped by it, one after it is sent
// after it). Every target goes through the pointing (the turn of azimuth,
// the far side of the zenith, the offsets, the deadband) within the ranges
// read at the latest connect, and clients see positions and limits in
// their own degrees. A target from another client than the last target's
// begins a pass; reads, connections and disconnections never do.
#ifndef ROTORCTL_STATION_CORE_H
#define ROTORCTL_STATION_CORE_H

#include "link_keeper.h"
#include "pointing.h"
#include "station.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace rotorctl {

class Station {
public:
    // park: the park position, a direction as a client gives one.
    Station(LinkKeeper &link, const double park[2], const PointingOptions &pointing = {});

    // Serves one turn's requests, in the order given: results[i] answers
    // batch[i], who[i] (when given) asked it. interrupted is looked at
    // between exchanges; false when it ended the turn early (the results
    // are then incomplete).
    bool serve(const std::vector<StationRequest> &batch, std::vector<StationResult> &results,
               const std::function<bool()> &interrupted, const std::vector<Origin> &who = {});
    // Adds observer to those told what is sent, read and found of the link
    // from now on, or takes it off (any thread; when forget returns it is
    // told nothing more). With any observer the link keeper follows the
    // motion; with any follow(true) not yet undone, closely.
    void observe(StationObserver &observer);
    void forget(StationObserver &observer);
    void follow(bool closely);
    // Any thread.
    StationStatus status();
    // How many targets and moves clients have sent (taken or not), and
    // when the last came (the station's start before the first).
    std::uint64_t targets_seen(std::chrono::steady_clock::time_point &last);
    // --control-hold: the client that set the last target keeps control
    // until it has set none for that long; others' targets, moves and parks
    // get RPRT -9 (busy), their reads and stops are served. 0: off.
    void hold_control(double seconds) { hold_ = seconds; }
    // Clients are connected: the idle link is read more often.
    void clients_connected(bool any) { link_.watch(any); }

private:
    struct Plan;
    Plan kept_targets();
    void take_target(const StationRequest &q, const Origin &from, std::size_t i, StationResult &r,
                     Plan &plan);
    bool exchange(const Plan &plan, const std::vector<StationRequest> &batch,
                  std::vector<StationResult> &results, const std::function<bool()> &interrupted,
                  const std::vector<Origin> &who);
    void take_connects();
    RotatorLimits limits();
    std::string info();
    void near_where_they_stand(double az, double el);
    std::string status_flags(double az, double el, bool moving);  // with mutex_ held
    // The new target; false when it is the one already held.
    bool sent(double az, double el);
    void tell(const std::vector<StationRequest> &batch, const std::vector<Origin> &who,
              std::size_t i);
    void changed(bool link);
    void pace();

    LinkKeeper &link_;
    // Held while observers are told, so forget() waits for a telling.
    std::mutex observers_mutex_;
    std::vector<StationObserver *> observers_;
    int followers_ = 0;
    const double park_[2];
    std::uint64_t connects_seen_ = 0;
    Layout layout_;  // read at the latest connect: what a move is planned for
    bool park_out_said_ = false;
    // For status() from other threads; never held over an
    // exchange.
    std::mutex mutex_;
    Pointing pointing_;
    double target_az_, target_el_;  // the last target pointed at, a client's degrees; NaN: none
    std::uint64_t targets_ = 0;
    std::chrono::steady_clock::time_point last_target_ = std::chrono::steady_clock::now();
    bool may_steer(const Origin &who);  // with mutex_ held
    bool held_from(const Origin &who);   // with mutex_ held
    double hold_ = 0;
    bool have_holder_ = false;
    Origin holder_;
    std::chrono::steady_clock::time_point held_until_;
    Origin setter_;  // who sent the last target: another one's targets begin a pass
};

}  // namespace rotorctl

#endif
