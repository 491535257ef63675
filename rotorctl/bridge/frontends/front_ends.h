// The front ends serve was asked for beside the rotctld listener, opened
// before the bridge says it is listening: each serial port made or opened,
// the UDP socket bound.
#ifndef ROTORCTL_FRONTENDS_FRONT_ENDS_H
#define ROTORCTL_FRONTENDS_FRONT_ENDS_H

#include "front_end_options.h"
#include "serve_loop.h"

#include <memory>
#include <string>
#include <vector>

namespace rotorctl {

// Opens them in the order given; `where` gets each one's start-up line
// ("gs232b on /tmp/gs232", "udp on 127.0.0.1:12000"). False, with a
// one-line reason naming the option, when one cannot be opened; none
// stays open then (a link made is removed again).
bool open_front_ends(const std::vector<FrontEndOption> &options, std::vector<std::unique_ptr<FrontEnd>> &opened,
                     std::vector<std::string> &where, std::string &error);

}  // namespace rotorctl

#endif
