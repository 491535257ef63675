// The station's place on the Earth, from a latitude and longitude or from a
// Maidenhead locator: where the web console's map is centred.
#ifndef ROTORCTL_PLACE_H
#define ROTORCTL_PLACE_H

#include <string>

namespace rotorctl {

struct Place {
    double lat = 0, lon = 0;  // degrees, north and east positive
    double height_m = 0;      // above sea level
};

// "LAT,LON[,HEIGHT_M]": plain decimals, latitude -90..90, longitude
// -180..180, height -500..10000 m. On failure a one-line reason.
bool parse_qth(const std::string &text, Place &out, std::string &why);

// A Maidenhead locator of 4, 6 or 8 characters ("JN58", "JN58td",
// "JN58td25"), either case; the place is the middle of its square.
bool parse_locator(const std::string &text, Place &out, std::string &why);

}  // namespace rotorctl

#endif
