#include "line_cutter.h"

namespace rotorctl {

LineCutter::Cut LineCutter::cut(std::string &in, std::string &line) {
    const std::size_t end = in.find_first_of("\r\n");
    if (end == std::string::npos) {
        if (discarding_ || in.size() > max_) {
            discarding_ = true;
            in.clear();
        }
        return Cut::None;
    }
    if (discarding_ || end > max_) {
        discarding_ = false;
        in.erase(0, end + 1);
        return Cut::TooLong;
    }
    line.assign(in, 0, end);
    in.erase(0, end + 1);
    return Cut::Line;
}

}  // namespace rotorctl
