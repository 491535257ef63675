// A StationPort over the bridge's real station core, link keeper and
// library, for the web console's tests against rotorsim: each call is a
// turn of its own, one at a time under a lock, as the serve loop would
// serve a queued call, with who made it.
#ifndef TESTS_WEB_KEEPER_STATION_H
#define TESTS_WEB_KEEPER_STATION_H

#include "link_keeper.h"
#include "locked_link.h"
#include "station.h"
#include "station_core.h"

#include <mutex>
#include <string>
#include <vector>

namespace webtest {

class KeeperStation final : public rotorctl::StationPort {
public:
    // rotorsim's TCP port on 127.0.0.1; park at (park_az, park_el); the
    // station core tells observer what it does.
    KeeperStation(int sim_port, double park_az = 0, double park_el = 0,
                  rotorctl::StationObserver *observer = nullptr);
    ~KeeperStation() override;

    // Waits (bounded) until the controller has answered a position.
    bool wait_up();

    rotorctl::StationResult call(const rotorctl::StationRequest &req,
                                 const rotorctl::Origin &who) override;
    rotorctl::StationStatus status() override { return station_.status(); }
    void observe(rotorctl::StationObserver &o) override { station_.observe(o); }
    void forget(rotorctl::StationObserver &o) override { station_.forget(o); }
    void follow(bool closely) override { station_.follow(closely); }

    // Who made each call so far (front end and client), in order.
    std::vector<std::string> callers();

private:
    rotorctl::LockedLink link_;
    azel_app_id id_{};
    const double park_[2];
    rotorctl::LinkKeeper keeper_;
    rotorctl::Station station_;
    std::mutex mutex_;
    std::vector<std::string> callers_;
};

}  // namespace webtest

#endif
