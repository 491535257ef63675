// What rotorlink.dll does when it is unloaded.
#include "internal.h"
#include "win32_net.h"

#include <windows.h>

// FreeLibrary: close the link as azel_free does, then release Winsock. Both
// only close handles the library owns, and the library runs no thread that
// could hold them. At process end (reserved != null) other threads may have
// died anywhere, so nothing more is done here than the library state's own
// destructor does; Winsock goes with the process.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) ::DisableThreadLibraryCalls(instance);
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        try {
            rl::replace_link(nullptr);
        } catch (...) {
        }
        rl::stop_winsock();
    }
    return TRUE;
}
