// Cutting the command lines of a text rotator protocol off the front of
// what a serial port delivered: a line ends at CR or LF, and one longer
// than the limit is thrown away whole, so a client that never ends a line
// costs a bounded buffer and not the session.
#ifndef ROTORCTL_FRONTENDS_LINE_CUTTER_H
#define ROTORCTL_FRONTENDS_LINE_CUTTER_H

#include "station.h"

#include <cstddef>
#include <string>

namespace rotorctl {

class LineCutter {
public:
    // max: bytes of a line, its end not counted (kMaxRequest, as for
    // every front end).
    explicit LineCutter(std::size_t max = kMaxRequest) : max_(max) {}
    enum class Cut {
        None,     // no whole line yet; what is in `in` stays (or was thrown away, past the limit)
        Line,     // `line` holds the next line, without its end
        TooLong,  // a line over the limit has just ended; it was thrown away
    };
    // Takes the next line off the front of `in`. A CR LF pair gives a line
    // and an empty one.
    Cut cut(std::string &in, std::string &line);
    // The serve loop threw away the start of a line over the limit: the
    // rest of it goes too, and its end is TooLong.
    void discard() { discarding_ = true; }

private:
    std::size_t max_;
    bool discarding_ = false;  // inside a line over the limit
};

}  // namespace rotorctl

#endif
