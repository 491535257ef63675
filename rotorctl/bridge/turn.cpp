#include "turn.h"

namespace rotorctl {

void Turn::add(const StationRequest &req, Done done, Origin who) {
    batch_.push_back(req);
    done_.push_back(std::move(done));
    who_.push_back(std::move(who));
}

bool Turn::serve(Station &station, const std::function<bool()> &interrupted) {
    if (batch_.empty()) return true;
    const bool served = station.serve(batch_, results_, interrupted, who_);
    if (!served) {
        // The bridge is stopping: nobody waits for an answer that never comes.
        results_.assign(batch_.size(), StationResult{});
        for (auto &r : results_) r.outcome = Outcome::LinkDown;
    }
    for (std::size_t i = 0; i < done_.size(); ++i) done_[i](results_[i]);
    batch_.clear();
    done_.clear();
    who_.clear();
    return served;
}

}  // namespace rotorctl
