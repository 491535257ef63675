// How the bridge turns an azimuth/elevation pair into controller requests,
// by the controller's rotor layout (its template) and the rotors' ranges.
#ifndef ROTORCTL_TRACKING_H
#define ROTORCTL_TRACKING_H

#include "pointing.h"
#include "station.h"

#include <cstdint>
#include <string>

namespace rotorctl {

// Template values of the controller configuration.
enum : std::uint8_t {
    kTemplateNone = 0,    // "1:NC, 2:NC"
    kTemplateAz = 1,      // "1:AZ, 2:NC"
    kTemplateEl = 2,      // "1:NC, 2:EL"
    kTemplateAzEl = 3,    // "1:AZ, 2:EL"
    kTemplateAzAz = 4,    // "1:AZ, 2:AZ"
};

// What each rotor does under a template: rotor 0 and rotor 1.
enum class Axis { None, Azimuth, Elevation };
struct TemplateRotors {
    Axis rotor[2] = {Axis::None, Axis::None};
    bool drives_any() const { return rotor[0] != Axis::None || rotor[1] != Axis::None; }
};
TemplateRotors template_rotors(std::uint8_t template_value);

// The template's item text ("1:AZ, 2:EL"), or its number when it has none.
std::string template_name(std::uint8_t template_value);

struct Layout {
    std::uint8_t template_ = kTemplateAzEl;
    DegreeRange rotor[2];  // min_angle..max_angle of rotor 0 and rotor 1
};

// An azimuth as given when the range holds it, else the same direction
// moved by whole turns into the range (-90 becomes 270 for 0..360); false
// when no turn of it lies in the range.
bool map_azimuth(double az, const DegreeRange &range, double &out);

struct Move {
    enum Kind { None, One, Both } kind = None;
    std::uint16_t rotor = 0;  // One: the rotor to set
    float angle[2] = {0, 0};  // One: angle[0]; Both: rotor 0 and rotor 1
    Outcome refusal = Outcome::Done;  // other than Done: refused, nothing to send
};

Move plan_move(const Layout &layout, double az, double el);

// The move to rotor angles already chosen (the pointing's az and el, each
// inside its range): every azimuth rotor gets az, the elevation rotor el.
Move plan_angles(const Layout &layout, double az, double el);

// The ranges the pointing chooses within: of two azimuth rotors, which turn
// to the same angle, the range both reach.
RotorRanges rotor_ranges(const Layout &layout);

// Azimuth and elevation reported from the two rotor angles; false when an
// angle the template uses is no finite number (a broken controller).
bool position_from(const Layout &layout, const float angles[2], double &az, double &el);

RotatorLimits limits_for(const Layout &layout);

}  // namespace rotorctl

#endif
