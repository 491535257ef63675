// rotorlink.dll loaded as a Windows host loads it: LoadLibraryA by full
// path (the test program's own folder), every export by GetProcAddress.
#ifndef TESTS_WINDOWS_WIN_LIBRARY_H
#define TESTS_WINDOWS_WIN_LIBRARY_H

#include "support/loaded_library.h"

#include <windows.h>

namespace support {

// The folder of this program, with a trailing backslash.
inline std::string program_folder() {
    char path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.find_last_of("\\/") + 1);
}

inline std::string library_path() { return program_folder() + "rotorlink.dll"; }

struct WindowsLoader {
    using Handle = HMODULE;
    static Handle open(const std::string &path) {
        const HMODULE h = ::LoadLibraryA(path.c_str());
        if (!h) throw std::runtime_error("LoadLibraryA failed: " + path);
        return h;
    }
    static void *symbol(Handle h, const char *name) { return reinterpret_cast<void *>(::GetProcAddress(h, name)); }
    static bool close(Handle h) { return ::FreeLibrary(h) != 0; }
    static bool loaded(const std::string &path) {
        return ::GetModuleHandleA(path.substr(path.find_last_of("\\/") + 1).c_str()) != nullptr;
    }
};

struct Library : LoadedLibrary<WindowsLoader> {
    explicit Library(const std::string &path = library_path()) : LoadedLibrary(path) {}
};

}  // namespace support

#endif
