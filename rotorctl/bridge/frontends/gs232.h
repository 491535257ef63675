// The GS-232A and GS-232B computer-control command sets, as satellite
// trackers and station programs send them on a (virtual) serial port:
// one command per line, ended by CR. Both variants take the same commands
// and differ in how they report a position: "+0aaa+0eee" (A) or
// "AZ=aaa  EL=eee" (B). Every command is answered by a CR; a report ends
// with CR LF, and a command the controller cannot do is answered "?>"
// (and refused: it is no client activity).
// A command that reports nothing is answered as soon as it is read, as the
// controller does, and only then goes to the station: trackers do not wait
// for that CR but flush their input before the next command, and a CR that
// came after the flush would be read as the start of the next report.
#ifndef ROTORCTL_FRONTENDS_GS232_H
#define ROTORCTL_FRONTENDS_GS232_H

#include "line_cutter.h"
#include "station.h"

#include <optional>

namespace rotorctl {

enum class Gs232Variant { A, B };

class Gs232Session : public Session {
public:
    explicit Gs232Session(Gs232Variant variant) : variant_(variant) {}
    Next next(std::string &in, StationRequest &req, std::string &out) override;
    std::string reply(const StationResult &result) override;
    void overflowed() override { lines_.discard(); }

    // What a command does, one row each (see gs232.cpp).
    enum class Action {
        SetBoth,       // W aaa eee
        SetAzimuth,    // M aaa
        ReportAz,      // C
        ReportBoth,    // C2
        ReportEl,      // B
        Stop,          // S, A, E: the station stops every rotor
        TurnRight,     // R, L, U, D: run to the end of the rotor's range
        TurnLeft,      //   until a stop comes
        TurnUp,
        TurnDown,
        Accept,        // X1..X4: the speed is the controller's own
    };

private:
    Next start(Action action, const double *numbers, std::size_t count, StationRequest &req,
               std::string &out);
    std::string report(Action asked, const StationResult &result) const;

    Gs232Variant variant_;
    LineCutter lines_;
    struct Pending {
        StationRequest req;
        Action action;
    };
    std::optional<Action> asked_;  // what the last Ask was for
    std::optional<Pending> next_;  // asked at the next call: an answered command, a turn's target
};

}  // namespace rotorctl

#endif
