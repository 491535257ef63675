// The heading datagrams loggers and contest programs send over UDP, each
// one whole command:
//  - PstRotator's UDP control: <PST>...</PST> holding <AZIMUTH>a</AZIMUTH>,
//    <ELEVATION>e</ELEVATION>, <STOP>1</STOP>, <PARK>1</PARK> and the
//    queries AZ? and EL?, which are answered (AZ:123.4 CR, EL:45.0 CR) to
//    the sender's address at the control port + 1.
//  - N1MM Logger's rotor datagram: <N1MMRotor> with <goazi>a</goazi> and
//    <offset>o</offset> (turn to a + o), or a <stop> element; not answered.
// Both are read as the programs write them rather than as strict XML: tag
// names in any case, spaces inside the brackets, an XML declaration or
// not, and PstRotator's queries, which are no XML at all.
#ifndef ROTORCTL_FRONTENDS_HEADINGS_H
#define ROTORCTL_FRONTENDS_HEADINGS_H

#include "station.h"

#include <string>
#include <string_view>
#include <vector>

namespace rotorctl {

// Bytes of a heading datagram; a longer one is malformed.
constexpr std::size_t kMaxHeadingDatagram = 2048;

struct HeadingCommand {
    StationRequest request;
    // Position requests only: which value the answer reports.
    enum Answer { None, Azimuth, Elevation } answer = None;
};

struct HeadingDatagram {
    enum Format { Malformed, Pst, N1mm } format = Malformed;
    std::vector<HeadingCommand> commands;  // in the order sent; empty when Malformed
};

// One datagram into what the station is asked. A datagram of neither
// format, or with nothing in it a rotator does, is Malformed.
HeadingDatagram parse_heading_datagram(std::string_view datagram);

// The answer to a query of the datagram ("AZ:123.4\r"), "" when there is
// none (a command that is not a query, or a position that could not be read).
std::string heading_answer(const HeadingCommand &command, const StationResult &result);

}  // namespace rotorctl

#endif
