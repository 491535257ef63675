// The controller link as the bridge keeps it: opened, logged on and its
// rotor layout read in a background thread, reopened after a failure with a
// bounded back-off. Requests run on the serving thread; all library calls go
// through the one Rotorlink, which keeps them from overlapping.
#ifndef ROTORCTL_LINK_KEEPER_H
#define ROTORCTL_LINK_KEEPER_H

#include "link_calls.h"
#include "protocol.h"
#include "results.h"
#include "tracking.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace rotorctl {

class LinkKeeper final : public Rotator {
public:
    LinkKeeper(Rotorlink &link, const LinkSpec &spec, const azel_app_id &id, const double park[2]);

    void start();
    // Stops the reconnect thread, logs out when the link is up and closes it.
    void shutdown();

    int get_position(double &az, double &el) override;
    int set_position(double az, double el) override;
    int park() override;
    int stop() override;
    std::string info() override;
    RotatorLimits limits() override;

private:
    bool up();
    Layout layout();
    template <typename F>
    int call(F f);
    void lost(std::int32_t rc);
    std::int32_t connect_once(Layout &out, const char *&step);
    std::int32_t read_ranges(Layout &out, const char *&step);
    void connected(const Layout &fresh, bool again);
    void run();

    Rotorlink &link_;
    const LinkSpec spec_;
    const azel_app_id id_;
    const double park_[2];
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool up_ = false;
    int down_rprt_ = kRprtIo;
    Layout layout_{kTemplateAzEl, {{-180, 540}, {0, 90}}};
};

}  // namespace rotorctl

#endif
