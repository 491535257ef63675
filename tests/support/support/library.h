// The real rotorlink.so, loaded with dlopen as a host application loads it,
// every export resolved by name.
#ifndef TESTS_SUPPORT_LIBRARY_H
#define TESTS_SUPPORT_LIBRARY_H

#include "support/loaded_library.h"

#include <dlfcn.h>

namespace support {

#define ROTORLINK_EXPORT_NAME(name, ordinal) "azel_" #name,
inline constexpr const char *kExportNames[] = {ROTORLINK_EXPORTS(ROTORLINK_EXPORT_NAME)};
#undef ROTORLINK_EXPORT_NAME

// The library the build made (next to the test programs).
inline const char *library_path() { return ROTORLINK_SO; }

struct DlLoader {
    using Handle = void *;
    static Handle open(const std::string &path) {
        void *h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) throw std::runtime_error(::dlerror());
        return h;
    }
    static void *symbol(Handle h, const char *name) { return ::dlsym(h, name); }
    static bool close(Handle h) { return ::dlclose(h) == 0; }
    static bool loaded(const std::string &path) {
        void *still = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (still) ::dlclose(still);
        return still != nullptr;
    }
};

struct Library : LoadedLibrary<DlLoader> {
    explicit Library(const std::string &path = library_path()) : LoadedLibrary(path) {}
};

}  // namespace support

#endif
