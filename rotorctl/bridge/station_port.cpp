#include "station_port.h"

namespace rotorctl {

namespace {
StationResult link_down() {
    StationResult r;
    r.outcome = Outcome::LinkDown;
    return r;
}
}  // namespace

StationQueue::StationQueue(Station &station) : station_(station) {}

bool StationQueue::open(std::string &error) { return wake_.open(error); }

void StationQueue::take_into(Turn &turn) {
    wake_.drain();
    std::vector<std::shared_ptr<Call>> calls;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls.swap(waiting_);
    }
    for (auto &c : calls)
        turn.add(c->req, [c](const StationResult &r) { c->result.set_value(r); }, c->who);
}

void StationQueue::close() {
    std::vector<std::shared_ptr<Call>> calls;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        calls.swap(waiting_);
    }
    for (auto &c : calls) c->result.set_value(link_down());
}

StationResult StationQueue::call(const StationRequest &req, const Origin &who) {
    auto c = std::make_shared<Call>();
    c->req = req;
    c->who = who;
    std::future<StationResult> result = c->result.get_future();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_ || wake_.fd() == sysio::kNoSocket) return link_down();
        waiting_.push_back(c);
    }
    wake_.wake();
    return result.get();
}

StationStatus StationQueue::status() { return station_.status(); }

}  // namespace rotorctl
