#include "link_keeper.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace rotorctl {

// Unix 98 pty slaves: majors 136 to 143.
std::optional<LinkKeeper::Device> device_at(const std::string &name) {
    struct stat st{};
    if (stat(name.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
    LinkKeeper::Device d;
    d.rdev = st.st_rdev;
    d.changed = st.st_ctim;
    d.pty = major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
    char real[PATH_MAX];
    d.path = realpath(name.c_str(), real) ? real : name;
    return d;
}

}  // namespace rotorctl
