#include "easycomm.h"

#include "numbers.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <vector>

namespace rotorctl {

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

std::vector<std::string> words_of(const std::string &line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        if (j > i) {
            std::string w = line.substr(i, j - i);
            for (char &c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            words.push_back(w);
        }
        i = j;
    }
    return words;
}

// "123.4", "-5": plain decimals only.
bool angle(const std::string &text, double &v) {
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '+') return false;
    return parse_number(text, v, false);
}

// One decimal, as the protocol reports angles; never "-0.0".
std::string tenths(double v) {
    const std::string s = format_fixed(v, 1);
    return s == "-0.0" ? "0.0" : s;
}

void add_word(std::string &answer, const std::string &word) {
    if (!answer.empty()) answer += ' ';
    answer += word;
}

}  // namespace

void EasycommSession::parse_line(const std::string &line) {
    using Kind = Step::Kind;
    for (const std::string &w : words_of(line)) {
        const std::string head = w.substr(0, 2), value = w.size() > 2 ? w.substr(2) : "";
        Step *last = steps_.empty() ? nullptr : &steps_.back();
        if ((head == "AZ" || head == "EL") && w.size() > 2) {
            double v = 0;
            if (!angle(value, v) || !(head == "AZ" ? kAnyTarget.az.min <= v && v <= kAnyTarget.az.max
                                                   : kAnyTarget.el.min <= v && v <= kAnyTarget.el.max))
                continue;
            const bool joins = last && last->kind == Kind::Target && std::isnan(head == "AZ" ? last->az : last->el);
            if (!joins) {
                Step s;
                s.kind = Kind::Target;
                s.az = s.el = kNone;
                steps_.push_back(s);
                last = &steps_.back();
            }
            (head == "AZ" ? last->az : last->el) = v;
        } else if (w == "AZ" || w == "EL") {
            if (!last || last->kind != Kind::Report) {
                steps_.push_back(Step{Kind::Report, kNone, kNone, "", 0, ""});
                last = &steps_.back();
            }
            last->report += w[0];
        } else if (w == "SA" || w == "SE") {
            if (!last || last->kind != Kind::Stop) steps_.push_back(Step{Kind::Stop, kNone, kNone, "", 0, ""});
        } else if (w == "ML" || w == "MR" || w == "MU" || w == "MD") {
            steps_.push_back(Step{Kind::Move, kNone, kNone, "", w[1], ""});
        } else if (w == "PARK") {
            steps_.push_back(Step{Kind::Park, kNone, kNone, "", 0, ""});
        } else if (w == "VE") {
            steps_.push_back(Step{Kind::Local, kNone, kNone, "", 0, "VE" + version_});
        }
        // Anything else (radio frequencies and modes, AOS/LOS, outputs,
        // the time, RESET) is nothing a rotator bridge does.
    }
}

std::string EasycommSession::finish_line() {
    std::string s;
    if (!answer_.empty()) s = answer_ + "\n";
    answer_.clear();
    return s;
}

Session::Next EasycommSession::next(std::string &in, StationRequest &req, std::string &out) {
    for (;;) {
        while (!steps_.empty()) {
            const Step step = steps_.front();
            steps_.pop_front();
            req = StationRequest{};
            switch (step.kind) {
            case Step::Local:
                add_word(answer_, step.words);
                if (steps_.empty()) {
                    out = finish_line();
                    if (!out.empty()) return Next::Answer;
                }
                continue;
            case Step::Target:
                req.kind = StationRequest::Target;
                req.az = step.az;
                req.el = step.el;
                break;
            case Step::Report:
                req.kind = StationRequest::Position;
                break;
            case Step::Stop:
                req.kind = StationRequest::Stop;
                break;
            case Step::Park:
                req.kind = StationRequest::Park;
                break;
            case Step::Move:
                req.kind = StationRequest::Limits;
                break;
            }
            asked_ = step;
            return Next::Ask;
        }
        std::string line;
        const LineCutter::Cut cut = lines_.cut(in, line);
        if (cut == LineCutter::Cut::None) return Next::NeedMore;
        // A line over the limit is garbage, and garbage is not answered.
        if (cut == LineCutter::Cut::TooLong) return Next::Refuse;
        parse_line(line);
        if (steps_.empty() && line.find_first_not_of(" \t") != std::string::npos) return Next::Refuse;
    }
}

std::string EasycommSession::reply(const StationResult &result) {
    if (!asked_) return "";
    const Step step = *asked_;
    asked_.reset();
    if (result.outcome == Outcome::Done) {
        if (step.kind == Step::Report) {
            for (char axis : step.report)
                add_word(answer_, axis == 'A' ? "AZ" + tenths(result.az) : "EL" + tenths(result.el));
        } else if (step.kind == Step::Move) {
            // Moving is running to the end of the range, until a stop comes:
            // the next step of this line is that target.
            const RotatorLimits &l = result.limits;
            Step to{Step::Target, kNone, kNone, "", 0, ""};
            if (step.move == 'L' || step.move == 'R') to.az = step.move == 'R' ? l.az.max : l.az.min;
            if (step.move == 'U' || step.move == 'D') to.el = step.move == 'U' ? l.el.max : l.el.min;
            steps_.push_front(to);
        }
    }
    return steps_.empty() ? finish_line() : "";
}

}  // namespace rotorctl
