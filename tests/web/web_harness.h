// What the web console's tests share: a station that answers from a script
// and records what reached it, a console started for one test on an
// ephemeral loopback port, and HTTP clients for it.
#ifndef TESTS_WEB_WEB_HARNESS_H
#define TESTS_WEB_WEB_HARNESS_H

#include "station.h"
#include "web_console.h"

#include "http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace webtest {

// Answers every request with outcome (Done unless a test sets it) and counts the
// requests by kind: the pure HTTP rules need no controller behind them. A
// state set is pushed to the observers, as the station pushes a change.
class FakeStation final : public rotorctl::StationPort {
public:
    rotorctl::StationResult call(const rotorctl::StationRequest &req,
                                 const rotorctl::Origin &who) override {
        std::lock_guard<std::mutex> lock(mutex_);
        requests.push_back(req);
        origins.push_back(std::string(who.frontend) + " " + who.client);
        rotorctl::StationResult r;
        r.outcome = outcome;
        r.az = 12.5;
        r.el = 45.25;
        r.limits = rotorctl::kAnyTarget;
        return r;
    }
    rotorctl::StationStatus status() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return state;
    }
    // Requests other than the event feed's position readings.
    std::vector<rotorctl::StationRequest> asked() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<rotorctl::StationRequest> out;
        for (std::size_t k = 0; k < requests.size(); ++k)
            if (origins[k] != "http event feed") out.push_back(requests[k]);
        return out;
    }
    void set(const rotorctl::StationStatus &s) {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool link = s.link != state.link;
        state = s;
        for (rotorctl::StationObserver *o : observers_) {
            if (link)
                o->link_changed(s);
            else
                o->position_read(s);
        }
    }
    void observe(rotorctl::StationObserver &o) override {
        std::lock_guard<std::mutex> lock(mutex_);
        observers_.push_back(&o);
    }
    void forget(rotorctl::StationObserver &o) override {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase(observers_, &o);
    }
    void follow(bool closely) override { followers += closely ? 1 : -1; }

    // How many follow(true) are not undone.
    std::atomic<int> followers{0};

    std::atomic<rotorctl::Outcome> outcome{rotorctl::Outcome::Done};

private:
    std::mutex mutex_;
    std::vector<rotorctl::StationRequest> requests;
    std::vector<std::string> origins;
    std::vector<rotorctl::StationObserver *> observers_;
    rotorctl::StationStatus state{10, 20, NAN, NAN, false, true, rotorctl::LinkState::Up};
};

inline rotorctl::web::WebOptions loopback_options(const std::string &token = {}) {
    rotorctl::web::WebOptions o;
    o.at = {"127.0.0.1", 0};
    o.token = token;
    return o;
}

// A console on its own port for the length of a test.
class Console {
public:
    Console(rotorctl::StationPort &station, rotorctl::web::WebOptions options)
        : console_(station, std::move(options)) {
        std::string why;
        started_ = console_.start(why);
        if (!started_) ADD_FAILURE() << "the console did not start: " << why;
    }
    bool started() const { return started_; }
    int port() const { return console_.port(); }
    std::string url() const { return console_.url(); }
    rotorctl::web::WebConsole &console() { return console_; }

    // A client with short time-outs, so a hang fails the test instead.
    std::unique_ptr<Client> client(const std::string &token = {}) const {
        auto c = std::make_unique<Client>("127.0.0.1", port());
        if (!token.empty()) c->set_bearer_token_auth(token);
        return c;
    }

private:
    rotorctl::web::WebConsole console_;
    bool started_ = false;
};

inline const std::string kJsonType = "application/json";

}  // namespace webtest

#endif
