// What rotorlink.dll does when it is unloaded.
#include "internal.h"
#include "win32_net.h"

#include <windows.h>

// FreeLibrary: close the link as azel_free does; that only closes handles
// the library owns, and the library runs no thread that could hold them.
// WSACleanup must not be called under the loader lock, so the link's
// Winsock start is left to the process, here and in the library state's
// destructor. At process end (reserved != null) other threads may have
// died anywhere, so nothing more is done here than that destructor does.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) ::DisableThreadLibraryCalls(instance);
    if (reason == DLL_PROCESS_DETACH) {
        rl::leave_winsock_to_process();
        if (reserved == nullptr) {
            try {
                rl::replace_link(nullptr);
            } catch (...) {
            }
        }
    }
    return TRUE;
}
