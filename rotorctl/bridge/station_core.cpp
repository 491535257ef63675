#include "station_core.h"

#include "results.h"

#include <cmath>
#include <limits>

namespace rotorctl {

namespace {
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

void fill(std::vector<StationResult> &results, const std::vector<std::size_t> &which, int rprt) {
    for (const std::size_t i : which) results[i].rprt = rprt;
}
}  // namespace

Station::Station(LinkKeeper &link, const double park[2])
    : link_(link), park_{park[0], park[1]}, target_az_(kNone), target_el_(kNone) {}

bool Station::serve(const std::vector<StationRequest> &batch, std::vector<StationResult> &results,
                    const std::function<bool()> &interrupted) {
    results.assign(batch.size(), StationResult{});
    std::vector<std::size_t> readers, stoppers, setters;
    // What an axis left NaN keeps: the last target, else where it stands.
    const StationStatus now = link_.status();
    double keep_az = !std::isnan(target_az_) ? target_az_ : now.position_known ? now.az : kNone;
    double keep_el = !std::isnan(target_el_) ? target_el_ : now.position_known ? now.el : kNone;
    double want_az = 0, want_el = 0;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const StationRequest &q = batch[i];
        StationResult &r = results[i];
        switch (q.kind) {
        case StationRequest::Position:
            readers.push_back(i);
            break;
        case StationRequest::Limits:
            r.limits = link_.limits();
            break;
        case StationRequest::Info:
            r.info = link_.info();
            break;
        case StationRequest::Stop:
            // The sets before a stop are dropped by it and get its result.
            stoppers.insert(stoppers.end(), setters.begin(), setters.end());
            stoppers.push_back(i);
            setters.clear();
            break;
        case StationRequest::Target:
        case StationRequest::Park: {
            double az = park_[0], el = park_[1];
            if (q.kind == StationRequest::Target) {
                az = std::isnan(q.az) ? keep_az : q.az;
                el = std::isnan(q.el) ? keep_el : q.el;
                // Refused before any mapping (and NaN left with nothing to keep).
                if (!kAnyTarget.holds(az, el)) {
                    r.rprt = kRprtInvalid;
                    break;
                }
            }
            r.rprt = link_.check_target(az, el);
            if (r.rprt) break;
            // Superseded by a later target of the turn: never sent.
            setters.push_back(i);
            want_az = keep_az = az;
            want_el = keep_el = el;
            break;
        }
        }
    }

    const auto stop_asked = [&] { return interrupted && interrupted(); };
    if (!readers.empty()) {
        double az = 0, el = 0;
        const int rprt = link_.read_position(az, el);
        for (const std::size_t i : readers) {
            results[i].rprt = rprt;
            results[i].az = az;
            results[i].el = el;
        }
        if ((!stoppers.empty() || !setters.empty()) && stop_asked()) return false;
    }
    if (!stoppers.empty()) {
        const int rprt = link_.stop();
        fill(results, stoppers, rprt);
        if (rprt == 0) sent(kNone, kNone);  // they stand where they stopped
        if (!setters.empty() && stop_asked()) return false;
    }
    if (!setters.empty()) {
        const int rprt = link_.move_to(want_az, want_el);
        fill(results, setters, rprt);
        if (rprt == 0) sent(want_az, want_el);
    }
    return true;
}

void Station::sent(double az, double el) {
    std::lock_guard<std::mutex> lock(mutex_);
    target_az_ = az;
    target_el_ = el;
}

StationStatus Station::status() {
    StationStatus s = link_.status();
    std::lock_guard<std::mutex> lock(mutex_);
    s.target_az = target_az_;
    s.target_el = target_el_;
    return s;
}

}  // namespace rotorctl
