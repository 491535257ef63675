// What every front end of the bridge (rotctld, the serial rotator
// protocols, UDP headings, the web console) asks of the station, and what it
// gets back. A front end parses its protocol into StationRequests and formats
// StationResults into its replies; nothing below it knows which protocol
// asked.
#ifndef ROTORCTL_STATION_H
#define ROTORCTL_STATION_H

#include "outcome.h"
#include "rotor_limits.h"

#include <cstddef>
#include <string>
#include <utility>

namespace rotorctl {

struct StationRequest {
    enum Kind {
        Position,  // read the position (one get-all per turn, shared)
        Target,    // point at az, el (one set per turn: the last target wins)
        Stop,      // stop every rotor
        Park,      // go to the park position
        Limits,    // what a client may send; no exchange
        Info,      // one line about the bridge; no exchange
        Move,      // toward the ends of the ranges: az holds the direction bits
        Status,    // what the rotors do (read with the position): info holds it
        SetLimit,  // a soft limit: az the index (min_az, max_az, min_el, max_el), el its value
    } kind = Position;
    // Target: degrees as the tracker sent them. A NaN axis keeps its last
    // target (protocols that set one axis at a time).
    double az = 0, el = 0;
};

struct StationResult {
    Outcome outcome = Outcome::Done;
    double az = 0, el = 0;  // Position: as a client sees it
    RotatorLimits limits;   // Limits
    std::string info;       // Info
};

// Who asked, for log lines: the front end ("rotctld", "gs232", ...) and the
// client (a peer address or a port path).
struct Origin {
    Origin() = default;
    Origin(const char *frontend_, std::string client_, std::string sender_ = {})
        : frontend(frontend_), client(std::move(client_)), sender(std::move(sender_)) {}
    const char *frontend = "";
    std::string client;
    // Who a pass belongs to when that is not the client itself: a browser
    // sends on whichever connection it has free, so its address.
    std::string sender;
    const std::string &party() const { return sender.empty() ? client : sender; }
};

// The link as a front end may show it.
enum class LinkState { Up, Down, Reconnecting };

// What the station last knew, without an exchange.
struct StationStatus {
    double az = 0, el = 0;                // last position read
    double target_az = 0, target_el = 0;  // last target sent (NaN: none yet)
    bool moving = false;
    bool position_known = false;
    LinkState link = LinkState::Down;
};

// Told what the station does, whichever front end asked: each change of
// target (a park's and a stop's too; the target held already is none), with
// who asked for it, each position read and each change of the link. Called
// on the serving thread and on the link's own (its reads of an idle link,
// its reconnects); it must not block.
class StationObserver {
public:
    virtual ~StationObserver() = default;
    // kind is Target, Park or Stop; status is the station's right after it
    // (a stop leaves the targets NaN).
    virtual void target_sent(StationRequest::Kind kind, const Origin &who,
                             const StationStatus &status) = 0;
    virtual void position_read(const StationStatus &status) = 0;
    // The link went up or down (status.link says which).
    virtual void link_changed(const StationStatus &status) { (void)status; }
};

// The longest request a client may send, its end (a '\n', a CR) not
// counted; the same for every front end.
constexpr std::size_t kMaxRequest = 4096;

// One client of a byte-stream front end (a TCP connection, a serial port).
// The serve loop feeds it what arrived and takes at most one request of it
// per turn, so every front end gets the same round-robin fairness. The
// session alone knows where a request ends: the loop only holds the bytes.
class Session {
public:
    virtual ~Session() = default;
    enum class Next {
        NeedMore,  // no whole request yet (what is in `in` stays)
        Ask,       // `req` is for the station: call reply() with its result
        Answer,    // answered by the protocol itself: the reply is in `out`
        Close,     // the client asked to end; `out` may hold a last reply
        Refuse,    // not a valid request: `out` holds what the protocol says to
                   // it (maybe nothing); it does not count as the client active
    };
    // Takes the first whole request off the front of `in`; garbage the
    // protocol ignores is consumed and not answered.
    virtual Next next(std::string &in, StationRequest &req, std::string &out) = 0;
    // The reply to the request the last Ask returned.
    virtual std::string reply(const StationResult &result) = 0;
    // More than kMaxRequest bytes came without a whole request: the loop
    // has thrown them away; what follows until the request ends is thrown
    // away as well (the session may answer its end as the protocol does).
    virtual void overflowed() {}
};

// The station as a front end on another thread reaches it (the web
// console): the request is queued for the serve loop's next turn.
class StationPort {
public:
    virtual ~StationPort() = default;
    // Waits for the request's turn and returns its result.
    virtual StationResult call(const StationRequest &req, const Origin &who) = 0;
    virtual StationStatus status() = 0;
    // Adds observer to those told what the station does (any thread), or
    // takes it off; when forget returns it is told nothing more.
    virtual void observe(StationObserver &observer) = 0;
    virtual void forget(StationObserver &observer) = 0;
    // Someone shows the motion as it happens (an open event stream): while
    // any does, the idle link is read 8 times a second while the rotors move
    // or a target was just sent, and once a second otherwise. Counted: each
    // follow(true) is undone by one follow(false).
    virtual void follow(bool closely) = 0;
};

}  // namespace rotorctl

#endif
