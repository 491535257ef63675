// The built-in tracker (serve --track): one more client of the station.
// In the list's order of priority it takes the next pass above --min-el,
// plans the turn for the whole pass before the rise, moves to the rise
// early enough to wait there (from the rotors' measured speed, plus the
// lead), sends a target each second of the pass, and parks after it when
// asked. A stop from any other front end suspends it until the next pass
// or a resume.
//
// Its hook into the station is small: it is a ThreadedFrontEnd (targets
// and parks through the StationPort, ranges by a Limits request), and a
// StationObserver (stops from the others, positions for the speed).
#ifndef ROTORCTL_TRACK_TRACKER_H
#define ROTORCTL_TRACK_TRACKER_H

#include "bridge.h"
#include "element_files.h"
#include "pass_plan.h"
#include "station_clock.h"

#include "orbit/passes.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rotorctl::track {

constexpr double kDefaultLead = 30;        // seconds at the rise before AOS
constexpr double kDefaultSpeed = 6;        // degrees a second until measured
constexpr double kLookAheadHours = 48;     // how far passes are searched

struct TrackerOptions {
    std::vector<std::string> bodies;  // catalogue numbers or names, "sun", "moon"; first first
    std::vector<std::string> files;   // element files
    orbit::Station station;
    double min_el = 0;
    double lead = kDefaultLead;
    bool park_after = false;
    PointingOptions pointing;  // flip and offsets, for the plan
    StationClock clock;
};

// One pass the tracker knows of.
struct PlannedPass {
    std::string body;  // as given: "25544", "sun"
    std::string name;  // a satellite's name, else the body
    orbit::Pass pass;
};

// What the web console shows of it.
struct TrackerView {
    bool suspended = false;
    std::optional<PlannedPass> current;  // chosen, before or during it
    std::vector<orbit::Look> track;       // the current pass, every 10 s
    std::vector<PlannedPass> next;        // the next passes of every body
    orbit::Instant now = 0;
};

// Events for the log: "aos", "los", "track"; fields as JSON members.
using TrackEvent = std::function<void(const char *event, const std::string &fields)>;

class Tracker final : public ThreadedFrontEnd, public StationObserver {
public:
    Tracker(TrackerOptions options, TrackEvent event);
    ~Tracker() override;

    // Reads the element files and checks every body is there: 0, or the
    // exit status (2: a body not in them; 3: a file unusable) with why.
    int load(std::string &why);

    int start(StationPort &port, std::string &why) override;
    std::string address() const override;
    void stop() override;

    void target_sent(StationRequest::Kind kind, const Origin &who, const StationStatus &status) override;
    void position_read(const StationStatus &status) override;

    void resume();
    TrackerView view();
    const std::vector<std::string> &bodies() const { return options_.bodies; }
    const StationClock &clock() const { return options_.clock; }

    static constexpr const char *kFrontend = "track";

private:
    struct Body;
    void run();
    void turn(orbit::Instant now);
    std::optional<PlannedPass> choose(orbit::Instant now);
    std::vector<PlannedPass> next_passes(orbit::Instant from, double hours);
    bool look(const std::string &body, orbit::Instant t, orbit::Look &out) const;
    void plan(PlannedPass &p);
    void send(StationRequest::Kind kind, double az = 0, double el = 0);
    double seconds_to_rise(const orbit::Pass &p);
    void say(const std::string &line);

    TrackerOptions options_;
    TrackEvent event_;
    ElementFiles files_;
    StationPort *port_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;  // what view() and the observer calls share
    std::condition_variable wake_;
    bool stopping_ = false;
    bool suspended_ = false;
    orbit::Instant skip_until_ = -1e18;  // passes ending before it are not taken

    // The pass, under mutex_.
    std::optional<PlannedPass> current_;
    PassPlan plan_;
    RotorRanges ranges_;  // a client's degrees, as the station reports them
    bool positioned_ = false, in_pass_ = false;
    orbit::Instant last_target_ = -1e18;
    std::chrono::steady_clock::time_point last_sent_wall_{};
    std::chrono::steady_clock::time_point last_refresh_{}, last_read_{};

    // The rotors' speed, degrees per wall second, from readings while they move.
    double speed_[2] = {kDefaultSpeed, kDefaultSpeed};
    bool have_reading_ = false;
    double last_reading_[2] = {0, 0};
    bool position_known_ = false;
    std::chrono::steady_clock::time_point last_reading_at_{};
};

// GET /api/passes: {"now", "bodies": [...], "suspended", "current": null or
// {"body", "name", "aos", "tca", "los", "max_el", "aos_az", "los_az",
// "track": [[az, el], ...] every 10 s}, "next": [the same without track]}.
std::string view_json(const TrackerView &view, const std::vector<std::string> &bodies);

// "sun", "moon" or anything else (a satellite of the files).
bool is_sky_body(const std::string &body);

}  // namespace rotorctl::track

#endif
