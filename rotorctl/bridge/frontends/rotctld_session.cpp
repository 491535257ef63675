#include "rotctld_session.h"

namespace rotorctl {

Session::Next RotctldSession::next(std::string &in, StationRequest &req, std::string &out) {
    const std::size_t end = in.find('\n');
    if (end == std::string::npos) return Next::NeedMore;
    const bool too_long = discarding_ || end > kMaxRequest;
    discarding_ = false;
    if (too_long) {
        in.erase(0, end + 1);
        out = reply_status(Request{}, kRprtInvalid);
        return Next::Refuse;
    }
    Request parsed = parse_request(in.substr(0, end));
    in.erase(0, end + 1);
    if (is_quit(parsed)) return Next::Close;
    if (!station_request(parsed, req, out)) return Next::Refuse;
    asked_ = std::move(parsed);
    return Next::Ask;
}

std::string RotctldSession::reply(const StationResult &result) { return station_reply(asked_, result); }

}  // namespace rotorctl
