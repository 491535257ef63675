// The GS-232A and GS-232B computer-control command sets, as satellite
// trackers and station programs send them on a (virtual) serial port:
// one command per line, ended by CR. Both variants take the same commands
// and differ in how they report a position: "+0aaa+0eee" (A) or
// "AZ=aaa  EL=eee" (B). Every command is answered by a CR; a report ends
// with CR LF, and a command the controller cannot do is answered "?>".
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
    std::optional<Action> asked_;             // what the last Ask was for
    std::optional<StationRequest> follow_up_;  // a turn's target, once its limits are known
};

}  // namespace rotorctl

#endif
