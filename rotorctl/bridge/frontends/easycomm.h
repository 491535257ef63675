// EasyComm II, as satellite trackers send it on a (virtual) serial port:
// two-letter commands with their value attached ("AZ123.4"), separated by
// spaces or line ends. A command without its value asks for it, and the
// answer echoes the command with the value ("AZ EL" -> "AZ123.4 EL45.0");
// setting a value, stopping and moving are not answered, and the protocol
// has no error reply: what cannot be done is left unanswered, and a line
// with nothing a rotator does in it is refused (no client activity).
#ifndef ROTORCTL_FRONTENDS_EASYCOMM_H
#define ROTORCTL_FRONTENDS_EASYCOMM_H

#include "line_cutter.h"
#include "station.h"

#include <deque>
#include <optional>
#include <string>

namespace rotorctl {

class EasycommSession : public Session {
public:
    // version: what VE answers.
    explicit EasycommSession(std::string version) : version_(std::move(version)) {}
    Next next(std::string &in, StationRequest &req, std::string &out) override;
    std::string reply(const StationResult &result) override;
    void overflowed() override { lines_.discard(); }

    // The commands of one line, merged into what the station is asked:
    // "AZ45.0 EL10.0" is one target, "AZ EL" one position, "SA SE" one stop.
    struct Step {
        enum Kind { Target, Report, Stop, Park, Move, Local } kind = Local;
        double az, el;       // Target: NaN for an axis not given
        std::string report;  // Report: 'A' and 'E' in the order asked
        char move = 0;       // Move: 'L', 'R', 'U', 'D'
        std::string words;   // Local: the answer, without the line end
    };

private:
    void parse_line(const std::string &line);
    std::string finish_line();  // the line's answer, "" when it has none

    std::string version_;
    LineCutter lines_;
    std::deque<Step> steps_;      // the rest of the current line
    std::optional<Step> asked_;   // what the last Ask was for
    std::string answer_;          // the current line's answer so far
};

}  // namespace rotorctl

#endif
