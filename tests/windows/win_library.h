// rotorlink.dll loaded as a Windows host loads it: LoadLibraryA by full
// path (the test program's own folder), every export by GetProcAddress.
#ifndef TESTS_WINDOWS_WIN_LIBRARY_H
#define TESTS_WINDOWS_WIN_LIBRARY_H

#include "rotorlink.h"
#include "support/exports.h"

#include <windows.h>

#include <stdexcept>
#include <string>

namespace support {

// The folder of this program, with a trailing backslash.
inline std::string program_folder() {
    char path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.find_last_of("\\/") + 1);
}

inline std::string library_path() { return program_folder() + "rotorlink.dll"; }

struct Library {
    HMODULE handle = nullptr;
#define ROTORLINK_DECLARE(name, ordinal) decltype(&azel_##name) name = nullptr;
    ROTORLINK_EXPORTS(ROTORLINK_DECLARE)
#undef ROTORLINK_DECLARE

    explicit Library(const std::string &path = library_path()) {
        handle = ::LoadLibraryA(path.c_str());
        if (!handle) throw std::runtime_error("LoadLibraryA failed: " + path);
#define ROTORLINK_RESOLVE(name, ordinal)                                                                      \
    name = reinterpret_cast<decltype(name)>(reinterpret_cast<void *>(::GetProcAddress(handle, "azel_" #name))); \
    if (!name) throw std::runtime_error("missing azel_" #name);
        ROTORLINK_EXPORTS(ROTORLINK_RESOLVE)
#undef ROTORLINK_RESOLVE
    }
    ~Library() {
        if (handle) ::FreeLibrary(handle);
    }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    // Frees the library; true when it is gone from the process afterwards.
    bool unload() {
        if (!handle || !::FreeLibrary(handle)) return false;
        handle = nullptr;
        return ::GetModuleHandleA("rotorlink.dll") == nullptr;
    }
};

}  // namespace support

#endif
