#include "keeper_station.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace webtest {

using rotorctl::StationRequest;
using rotorctl::StationResult;

namespace {

azel_app_id fresh_id(rotorctl::Rotorlink &link) {
    azel_app_id id{};
    link.new_app_id(id);
    return id;
}

rotorctl::LinkSpec spec_for(int port) {
    rotorctl::LinkSpec s;
    s.kind = rotorctl::LinkSpec::Tcp;
    s.target = "127.0.0.1";
    s.number = port;
    return s;
}

}  // namespace

KeeperStation::KeeperStation(int sim_port, double park_az, double park_el)
    : id_(fresh_id(link_)), park_{park_az, park_el}, keeper_(link_, spec_for(sim_port), id_, park_) {
    status_.target_az = status_.target_el = NAN;
    keeper_.start();
}

KeeperStation::~KeeperStation() { keeper_.shutdown(); }

bool KeeperStation::wait_up() {
    for (int k = 0; k < 200; ++k) {
        if (call(StationRequest{}, {"test", "wait"}).rprt == 0 &&
            keeper_.info().find("link down") == std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

void KeeperStation::read_position(StationResult &r) {
    const double before_az = status_.az, before_el = status_.el;
    r.rprt = keeper_.get_position(r.az, r.el);
    status_.link = keeper_.info().find("link down") == std::string::npos
                       ? rotorctl::LinkState::Up
                       : rotorctl::LinkState::Down;
    if (r.rprt != 0) return;
    const bool was_known = status_.position_known;
    status_.az = r.az;
    status_.el = r.el;
    status_.position_known = true;
    const bool changed = was_known && (std::fabs(r.az - before_az) > 0.01 ||
                                       std::fabs(r.el - before_el) > 0.01);
    const bool away = !std::isnan(status_.target_az) &&
                      (std::fabs(r.az - status_.target_az) > 0.2 ||
                       std::fabs(r.el - status_.target_el) > 0.2);
    status_.moving = changed || (away && status_.moving);
}

StationResult KeeperStation::call(const StationRequest &req, const rotorctl::Origin &who) {
    std::lock_guard<std::mutex> lock(mutex_);
    callers_.push_back(std::string(who.frontend) + " " + who.client);
    StationResult r;
    switch (req.kind) {
    case StationRequest::Position:
        read_position(r);
        break;
    case StationRequest::Target: {
        // A NaN axis keeps its target, or where it points when it has none.
        const double az = !std::isnan(req.az)                ? req.az
                          : !std::isnan(status_.target_az) ? status_.target_az
                                                             : status_.az;
        const double el = !std::isnan(req.el)                ? req.el
                          : !std::isnan(status_.target_el) ? status_.target_el
                                                             : status_.el;
        r.rprt = keeper_.set_position(az, el);
        if (r.rprt == 0) {
            status_.target_az = az;
            status_.target_el = el;
            status_.moving = true;
        }
        break;
    }
    case StationRequest::Stop:
        r.rprt = keeper_.stop();
        if (r.rprt == 0) status_.moving = false;
        break;
    case StationRequest::Park:
        r.rprt = keeper_.park();
        if (r.rprt == 0) {
            status_.target_az = park_[0];
            status_.target_el = park_[1];
            status_.moving = true;
        }
        break;
    case StationRequest::Limits:
        r.limits = keeper_.limits();
        break;
    case StationRequest::Info:
        r.info = keeper_.info();
        break;
    }
    return r;
}

rotorctl::StationStatus KeeperStation::status() {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

std::vector<std::string> KeeperStation::callers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return callers_;
}

}  // namespace webtest
