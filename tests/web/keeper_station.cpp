#include "keeper_station.h"

#include <chrono>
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

KeeperStation::KeeperStation(int sim_port, double park_az, double park_el,
                             rotorctl::StationObserver *observer)
    : id_(fresh_id(link_)),
      park_{park_az, park_el},
      keeper_(link_, spec_for(sim_port), id_),
      station_(keeper_, park_) {
    if (observer) station_.observe(*observer);
    keeper_.start();
    station_.clients_connected(true);
}

KeeperStation::~KeeperStation() { keeper_.shutdown(); }

bool KeeperStation::wait_up() {
    for (int k = 0; k < 200; ++k) {
        if (call(StationRequest{}, {"test", "wait"}).outcome == rotorctl::Outcome::Done &&
            status().link == rotorctl::LinkState::Up)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

StationResult KeeperStation::call(const StationRequest &req, const rotorctl::Origin &who) {
    std::lock_guard<std::mutex> lock(mutex_);
    callers_.push_back(std::string(who.frontend) + " " + who.client);
    std::vector<StationResult> results;
    station_.serve({req}, results, nullptr, {who});
    return results.at(0);
}

std::vector<std::string> KeeperStation::callers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return callers_;
}

}  // namespace webtest
