// --park-idle: the station parks once no client has sent a target for a
// while, and then waits for the next target before it can park again.
#ifndef ROTORCTL_BRIDGE_IDLE_PARK_H
#define ROTORCTL_BRIDGE_IDLE_PARK_H

#include "station.h"
#include "station_core.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace rotorctl {

class IdlePark {
public:
    // seconds > 0; the park goes through port like any client's.
    IdlePark(Station &station, StationPort &port, double seconds);
    ~IdlePark() { stop(); }
    void start();
    // Before the port closes its calls, or after: a park on its way is
    // answered either way.
    void stop();

private:
    void run();

    Station &station_;
    StationPort &port_;
    const double seconds_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace rotorctl

#endif
