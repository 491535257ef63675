#include "idle_park.h"

#include "log.h"

#include <chrono>

namespace rotorctl {

IdlePark::IdlePark(Station &station, StationPort &port, double seconds)
    : station_(station), port_(port), seconds_(seconds) {}

void IdlePark::start() { thread_ = std::thread([this] { run(); }); }

void IdlePark::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void IdlePark::run() {
    using namespace std::chrono;
    const auto idle = duration_cast<steady_clock::duration>(duration<double>(seconds_));
    std::uint64_t parked_after = ~std::uint64_t{0};  // the count of targets at the last park
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        steady_clock::time_point last;
        const std::uint64_t seen = station_.targets_seen(last);
        // Parked already and no target since: nothing to wait for but one.
        const auto due = seen == parked_after ? steady_clock::now() + idle : last + idle;
        if (steady_clock::now() < due) {
            wake_.wait_until(lock, due, [this] { return stopping_; });
            continue;
        }
        if (station_.targets_seen(last) != seen) continue;
        lock.unlock();
        StationRequest park;
        park.kind = StationRequest::Park;
        const StationResult r = port_.call(park, {"idle", "park-idle"});
        if (r.outcome == Outcome::Done)
            log_line("no target for %g s: parked", seconds_);
        else
            log_line("no target for %g s: the park was refused (outcome %d)", seconds_,
                     static_cast<int>(r.outcome));
        lock.lock();
        parked_after = seen;
    }
}

}  // namespace rotorctl
