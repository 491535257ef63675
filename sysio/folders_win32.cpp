#include "sysio.h"
#include "win32_sockets.h"  // before windows.h, which it includes

#include <windows.h>

namespace sysio {

bool make_folders(const std::string &folder, std::string &why) {
    for (std::size_t at = 3; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '\\' && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (!::CreateDirectoryA(part.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
            why = system_error(("CreateDirectory " + part).c_str());
            return false;
        }
    }
    return true;
}

}  // namespace sysio
