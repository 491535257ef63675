// A station that answers every request with fixed results, and a driver
// that feeds a front end's Session its input and gathers what it asked and
// what it answered: the protocol side alone, no link behind it.
#ifndef TESTS_FRONTENDS_SESSION_DRIVER_H
#define TESTS_FRONTENDS_SESSION_DRIVER_H

#include "station.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace fetest {

using rotorctl::Session;
using rotorctl::StationRequest;
using rotorctl::StationResult;

struct FixedStation {
    double az = 123.4, el = 45.6;  // what a position reads
    rotorctl::Outcome outcome = rotorctl::Outcome::Done;  // every request's
    rotorctl::RotatorLimits limits{-180, 450, 0, 180, "AzEl"};

    StationResult answer(const StationRequest &) const {
        StationResult r;
        r.outcome = outcome;
        r.az = az;
        r.el = el;
        r.limits = limits;
        return r;
    }
};

inline std::string axis(double v) {
    if (std::isnan(v)) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// "target 45 10", "target 180 -" (NaN: that axis keeps its target),
// "position", "stop", "park", "limits", "info".
inline std::string describe(const StationRequest &r) {
    switch (r.kind) {
    case StationRequest::Position: return "position";
    case StationRequest::Target: return "target " + axis(r.az) + " " + axis(r.el);
    case StationRequest::Stop: return "stop";
    case StationRequest::Park: return "park";
    case StationRequest::Limits: return "limits";
    case StationRequest::Info: return "info";
    case StationRequest::Move: return "move " + axis(r.az);
    case StationRequest::Status: return "status";
    case StationRequest::SetLimit: return "limit " + axis(r.az) + " " + axis(r.el);
    }
    return "?";
}

inline std::string join(const std::vector<std::string> &items) {
    std::string s;
    for (const std::string &i : items) s += (s.empty() ? "" : ", ") + i;
    return s;
}

struct Exchange {
    std::vector<std::string> asked;  // describe() of each request, in order
    std::string out;                 // everything the session answered
    std::string trace;               // both in the order they came: "<target 45 10>\r"
    std::string left;                // input it has not taken
    int refused = 0;                 // requests it refused (no client activity)
};

// Serves the input to the session as the serve loop would: one request at
// a time, each answered before the next is taken, until it needs more.
inline Exchange drive(Session &session, const std::string &input, const FixedStation &station = {}) {
    Exchange x;
    x.left = input;
    for (int guard = 0; guard < 10000; ++guard) {
        StationRequest req;
        std::string out;
        const Session::Next n = session.next(x.left, req, out);
        if (n == Session::Next::NeedMore) break;
        if (n == Session::Next::Refuse) ++x.refused;
        if (n == Session::Next::Ask) {
            x.asked.push_back(describe(req));
            out = session.reply(station.answer(req));
            x.trace += "<" + describe(req) + ">";
        }
        x.out += out;
        x.trace += out;
        if (n == Session::Next::Close) break;
    }
    return x;
}

// Bytes as C escapes, for messages about binary replies.
inline std::string shown(const std::string &bytes) {
    std::string s;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            s += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            s += buf;
        }
    }
    return s;
}

}  // namespace fetest

#endif
