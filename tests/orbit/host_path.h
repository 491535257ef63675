// A path the Linux side wrote into an oracle file, as this program sees it:
// under Wine the Linux root is drive Z:.
#ifndef ORBIT_TESTS_HOST_PATH_H
#define ORBIT_TESTS_HOST_PATH_H

#include <string>

inline std::string host_path(const std::string &path) {
#ifdef _WIN32
    if (!path.empty() && path[0] == '/') return "Z:" + path;
#endif
    return path;
}

#endif
