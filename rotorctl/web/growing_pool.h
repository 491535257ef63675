// The HTTP server's workers: a thread per connection that is being served,
// made when no idle one is left, up to a cap; a connection beyond the cap
// waits for a thread to come free. An event stream keeps its thread for as
// long as it is open, so a fixed small pool would let a few pages starve
// every other request.
#ifndef ROTORCTL_WEB_GROWING_POOL_H
#define ROTORCTL_WEB_GROWING_POOL_H

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rotorctl::web {

class GrowingPool final : public httplib::TaskQueue {
public:
    explicit GrowingPool(std::size_t max_threads) : max_(max_threads) {}
    ~GrowingPool() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(fn));
        if (idle_ < jobs_.size() && threads_.size() < max_)
            threads_.emplace_back([this] { work(); });
        more_.notify_one();
    }

    // Runs what is queued, then joins every thread.
    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        more_.notify_all();
        for (auto &t : threads_)
            if (t.joinable()) t.join();
    }

    std::size_t threads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_.size();
    }

private:
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ++idle_;
            more_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty()) return;
            std::function<void()> fn = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            fn();
            lock.lock();
        }
    }

    const std::size_t max_;
    std::mutex mutex_;
    std::condition_variable more_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace rotorctl::web

#endif
