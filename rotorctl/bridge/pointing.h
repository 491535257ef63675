// Where the rotors go for a tracker's target, as an operator would point
// them: of the positions that look the same way (whole turns of azimuth,
// and with flip the other side of the zenith) the one that keeps a pass
// going without an unwind. Decisions come only from the order of events,
// never from a clock, so a replay at any speed gives the same commands.
// No I/O: the station feeds it events and sends what it returns.
//
// Frames: a client's degrees are the antenna's direction as the tracker
// sees it; the controller's degrees are those plus the offsets (what the
// rotors read when the antenna points that way).
#ifndef ROTORCTL_BRIDGE_POINTING_H
#define ROTORCTL_BRIDGE_POINTING_H

#include "outcome.h"
#include "rotor_limits.h"

#include <cstddef>

namespace rotorctl {

// The rotors' ranges as the controller reports them, in its degrees.
struct RotorRanges {
    bool has_az = true, has_el = true;  // an axis without a rotor is not checked
    DegreeRange az{0, 360}, el{0, 90};
};

// Limits of this bridge inside the controller's ranges, in a client's
// degrees (rotctld's min_az and the others); NaN: none.
struct SoftLimits {
    double min_az = __builtin_nan(""), max_az = __builtin_nan(""), min_el = __builtin_nan(""),
           max_el = __builtin_nan("");
};

struct PointingOptions {
    double az_offset = 0, el_offset = 0;  // added to targets, taken off positions
    double deadband = 0;  // targets this close to the last one sent are not sent; 0: off
    // May point over the zenith: (az + 180, 180 - el). Without it no
    // elevation above 90 is sent, whatever the rotor's range.
    bool flip = false;
    SoftLimits limits;  // --limits: until a client sets others
};

// One way the rotors can look at a target, in the controller's degrees.
struct Candidate {
    double az = 0, el = 0;
    bool flipped = false;
};

// All of them: the unflipped ones, then the flipped ones, each lowest
// azimuth first (at most kMaxCandidates / 2 of each; a range wider than
// that many turns is used in part).
constexpr std::size_t kMaxCandidates = 8;
struct Candidates {
    Candidate at[kMaxCandidates];
    std::size_t count = 0;
};
Candidates candidates_for(const RotorRanges &ranges, const PointingOptions &options, double az,
                          double el);

// The directions of a move, as rotctld numbers them.
enum : int { kMoveUp = 2, kMoveDown = 4, kMoveLeft = 8, kMoveRight = 16 };

// What to do with one target.
struct Aim {
    enum Kind {
        Send,    // command az, el (the controller's degrees)
        Skip,    // within the deadband: answered as done, nothing sent
        Refuse,  // nothing sent; refusal says why
    } kind = Refuse;
    double az = 0, el = 0;
    Outcome refusal = Outcome::Done;  // Refuse: why
};


// The choice among the candidates. A single target (no small step from the
// last, and not on the way the targets were moving: a click, a preset, a
// one-off) goes the nearest way. Within a pass, the one nearest the last
// command (both rotors turn at once: the larger of the two moves). At the
// start of a pass, as soon as the targets show which way the azimuth goes,
// the nearest of those with room for a whole pass that way (half a turn: a
// pass spans no more), else the one with the most room; so a pass that
// fits the range from some candidate is followed without an unwind, and
// one that fits where the rotors are needs no swing first. A pass starts
// after a stop, a park, another client's target, a change of range or a target that
// stood still, and at the first targets above the horizon after targets at
// or below it. A step of a moving pass that loses the satellite anyway
// (more than 10 degrees from the last command) is taken like a start, in
// the direction of that step. Of equally near candidates, the one nearer
// the middle of the azimuth range.
class Pointing {
public:
    explicit Pointing(const PointingOptions &options = {});

    const PointingOptions &options() const { return options_; }

    // The ranges just read from the controller (at every connect); until
    // then every target is refused as the link being down. A change of
    // range starts a new pass; every connect clears the deadband, as the
    // controller may have lost its target.
    void set_ranges(const RotorRanges &ranges);
    bool ranges_known() const { return known_; }
    // The ranges the rotors are pointed within: the controller's, narrowed
    // by the soft limits.
    const RotorRanges &ranges() const { return ranges_; }
    // False, changing nothing, when they would leave an axis no room.
    bool set_soft_limits(const SoftLimits &limits);
    const SoftLimits &soft_limits() const { return soft_; }

    // A tracker's target in its degrees. A NaN axis keeps the last target's
    // (protocols that set one axis at a time); with none yet, the last
    // position read.
    Aim target(double az, double el);
    // The park position: the rotors' own angles less the offsets (so the
    // offsets apply as to any target), reached exactly, with no other turn
    // and no flip, so that a park unwinds the cables; refused when the
    // ranges do not hold it. Never skipped; starts a new pass.
    Aim park(double az, double el);
    bool reaches_park(double az, double el) const;
    // Toward the ends of the ranges, the rotors' own angles: kMoveUp and
    // the others, or-ed; an axis not named stays at the last command (or
    // where it stands). Starts a new pass.
    Aim move(int directions);
    void stop();        // starts a new pass, clears the deadband
    void new_client();  // another client sets targets: starts a new pass
    // The last command sent did not reach the controller: the next target
    // is sent, however near it is.
    void unsent() { have_sent_ = false; }

    // A position read, in the controller's degrees. It only decides the
    // first command, when there is no earlier one to stay near.
    void position(double az, double el);
    // Where the rotors stand would decide the target's turn, and neither a
    // command nor a position is there to go by.
    bool wants_position(double az, double el) const;

    // A position read as a client sees it: offsets taken off and a rotor
    // past the zenith told as the direction it looks in (with flip or not:
    // a rotor left there by someone else looks the same way).
    void client_position(double az, double el, double &client_az, double &client_el) const;
    // What a client may send (its degrees): the rotors' ranges with the
    // offsets taken off and, with flip, widened to what the far side
    // reaches, so that a client checking its targets against them refuses
    // nothing the station could take. The station itself refuses what no
    // candidate reaches. rot_type is left to the station.
    RotatorLimits limits() const;

    // The last target the station pointed at (a client's degrees): sent,
    // within the deadband, or the park position; false when there is none.
    bool last_target(double &az, double &el) const;
    // The last command, the controller's degrees; false when there is none.
    bool last_command(double &az, double &el) const {
        az = command_.az;
        el = command_.el;
        return have_command_;
    }

private:
    Aim choose(double az, double el, int room_direction, int step_direction);
    void start_pass();
    void note_start(double az, double el, bool single);

    bool narrowed(const SoftLimits &soft, RotorRanges &out) const;
    void use_ranges(const RotorRanges &ranges);

    PointingOptions options_;
    RotorRanges controller_, ranges_;
    SoftLimits soft_;
    bool known_ = false;

    // The reference the nearest candidate is measured from.
    bool have_command_ = false;
    Candidate command_;  // the last one sent
    bool have_position_ = false;
    Candidate position_;

    // The deadband's reference, a client's degrees.
    bool have_sent_ = false;
    double sent_az_ = 0, sent_el_ = 0;

    // The last target pointed at, a client's degrees.
    bool have_pointed_ = false;
    double pointed_az_ = 0, pointed_el_ = 0;

    // The last target received, a client's degrees.
    bool have_target_ = false;
    double target_az_ = 0, target_el_ = 0;

    // Start of a pass. After a stop, a park, a new client or a target that
    // stood still, the first target whose azimuth moves off start_az_
    // decides; after targets at or below the horizon, the first one above
    // it that moves (none below it: the satellite has set, and the rotors
    // stay where they are until the next one rises).
    enum class Start { None, Moving, Rising } start_ = Start::Moving;
    bool have_start_az_ = false;
    double start_az_ = 0;
    int direction_ = 0;  // known, not yet used for a command
    // The way the targets last showed motion (small steps); 0: they show
    // none, and a target that is no small step from the last is a single
    // one (a click, a preset), taken the nearest way.
    int moving_ = 0;
};

}  // namespace rotorctl

#endif
