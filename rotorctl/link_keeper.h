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
#include <optional>
#include <string>
#include <thread>

#include <sys/types.h>
#include <time.h>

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

    // What a serial port name leads to, so a reconnect can tell a stale
    // pseudo-terminal link from the device first opened.
    struct Device {
        dev_t rdev = 0;
        timespec changed{};  // a pty slave made anew at the same number has a new one
        bool pty = false;
        std::string path;
    };

private:
    bool up();
    bool known();
    bool stopping();
    Layout layout();
    template <typename F>
    int call(F f);
    template <typename F>
    int owned_call(F f);
    void lost(std::int32_t rc);
    bool may_open(std::optional<Device> &now, std::string &why);
    std::int32_t connect_once(Layout &out, const char *&step, std::string &why, bool &logged_on);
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
    bool known_ = false;  // the layout has been read from the controller
    bool relogon_refused_ = false;  // said once that another identifier holds it
    int down_rprt_ = kRprtIo;
    std::optional<Device> first_device_;
    Layout layout_{kTemplateAzEl, {{-180, 540}, {0, 90}}};
};

// What a serial port name leads to now (the name followed through links);
// nothing for a name that is no character device. On Windows nothing: a
// COM name is no link that can go stale.
std::optional<LinkKeeper::Device> device_at(const std::string &name);

}  // namespace rotorctl

#endif
