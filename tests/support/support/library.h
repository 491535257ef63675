// The real rotorlink.so, loaded with dlopen as a host application loads it,
// every export resolved by name.
#ifndef TESTS_SUPPORT_LIBRARY_H
#define TESTS_SUPPORT_LIBRARY_H

#include "rotorlink.h"
#include "support/exports.h"

#include <dlfcn.h>
#include <stdexcept>
#include <string>

namespace support {

#define ROTORLINK_EXPORT_NAME(name, ordinal) "azel_" #name,
inline constexpr const char *kExportNames[] = {ROTORLINK_EXPORTS(ROTORLINK_EXPORT_NAME)};
#undef ROTORLINK_EXPORT_NAME

// The library the build made (next to the test programs).
inline const char *library_path() { return ROTORLINK_SO; }

struct Library {
    void *handle = nullptr;
#define ROTORLINK_DECLARE(name, ordinal) decltype(&azel_##name) name = nullptr;
    ROTORLINK_EXPORTS(ROTORLINK_DECLARE)
#undef ROTORLINK_DECLARE

    // Throws when the library cannot be loaded or lacks an export.
    explicit Library(const std::string &path = library_path()) : path_(path) {
        handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(::dlerror());
#define ROTORLINK_RESOLVE(name, ordinal)                                                                           \
    name = reinterpret_cast<decltype(name)>(::dlsym(handle, "azel_" #name));                                  \
    if (!name) throw std::runtime_error("missing azel_" #name);
        ROTORLINK_EXPORTS(ROTORLINK_RESOLVE)
#undef ROTORLINK_RESOLVE
    }
    ~Library() {
        if (handle) ::dlclose(handle);
    }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    // Closes the handle; true when the library is really gone from the
    // process afterwards.
    bool unload() {
        if (!handle || ::dlclose(handle) != 0) return false;
        handle = nullptr;
        void *still = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (still) ::dlclose(still);
        return still == nullptr;
    }

private:
    std::string path_;
};

}  // namespace support

#endif
