// The station as front ends on other threads reach it (the web console's
// HTTP threads): a call is queued, wakes the serve loop through a pipe, is
// served in the loop's next turn with everyone else's requests, and its
// result is handed back to the waiting thread.
#ifndef ROTORCTL_STATION_PORT_H
#define ROTORCTL_STATION_PORT_H

#include "sysio.h"
#include "station.h"
#include "station_core.h"
#include "turn.h"

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rotorctl {

class StationQueue final : public StationPort {
public:
    explicit StationQueue(Station &station);

    // The wake-up pipe; false with a reason when it cannot be made. Until
    // it is open, call() answers RPRT -6.
    bool open(std::string &error);
    // What the serve loop polls: readable once a call waits; kNoSocket
    // until open.
    sysio::Socket wake_fd() const { return wake_.fd(); }
    // Serve loop: the calls waiting, into this turn.
    void take_into(Turn &turn);
    // Serve loop, at its end: waiting and later calls get RPRT -6.
    void close();

    // Any thread but the serve loop's.
    StationResult call(const StationRequest &req, const Origin &who) override;
    StationStatus status() override;
    void observe(StationObserver &observer) override { station_.observe(observer); }
    void forget(StationObserver &observer) override { station_.forget(observer); }
    void follow(bool closely) override { station_.follow(closely); }

private:
    struct Call {
        StationRequest req;
        Origin who;
        std::promise<StationResult> result;
    };

    Station &station_;
    sysio::WakePipe wake_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Call>> waiting_;
    bool closed_ = false;
};

}  // namespace rotorctl

#endif
