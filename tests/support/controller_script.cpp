/*
 * Keeps a queue of scripted actions and a log of received requests under one mutex. Each
 * next_action() call logs its request, takes the front action if there is one, and wakes threads
 * sleeping in wait_requests().
 */
#include "support/controller_script.h"

namespace support {

void ControllerScript::script(std::vector<Action> actions) {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto &a : actions) actions_.push_back(std::move(a));
}

void ControllerScript::set_silent_by_default(bool silent) {
    std::lock_guard<std::mutex> lock(mu_);
    silent_by_default_ = silent;
}

// Returns a copy, since the log may grow once the lock is released.
std::vector<Bytes> ControllerScript::requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

std::size_t ControllerScript::request_count() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_.size();
}

bool ControllerScript::wait_requests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

Action ControllerScript::next_action(const Bytes &request) {
    // With the queue empty, this default-built action is the answer unless silence was set.
    Action action;
    {
        std::lock_guard<std::mutex> lock(mu_);
        requests_.push_back(request);
        if (!actions_.empty()) {
            action = std::move(actions_.front());
            actions_.pop_front();
        } else if (silent_by_default_) {
            action = Action::Silent();
        }
    }
    cv_.notify_all();
    return action;
}

}  // namespace support
