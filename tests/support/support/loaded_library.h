// rotorlink loaded at run time as a host loads it, every export resolved by
// name; the platform's loader (dlopen, LoadLibraryA) is the parameter.
#ifndef TESTS_SUPPORT_LOADED_LIBRARY_H
#define TESTS_SUPPORT_LOADED_LIBRARY_H

#include "rotorlink.h"
#include "support/exports.h"

#include <stdexcept>
#include <string>

namespace support {

// Loader: Handle; open(path) -> Handle, throwing when it cannot load;
// symbol(handle, name) -> void *; close(handle) -> true when done;
// loaded(path) -> true while the library is still in the process.
template <typename Loader>
struct LoadedLibrary {
    typename Loader::Handle handle{};
#define ROTORLINK_DECLARE(name, ordinal) decltype(&azel_##name) name = nullptr;
    ROTORLINK_EXPORTS(ROTORLINK_DECLARE)
#undef ROTORLINK_DECLARE

    // Throws when the library cannot be loaded or lacks an export.
    explicit LoadedLibrary(const std::string &path) : handle(Loader::open(path)), path_(path) {
#define ROTORLINK_RESOLVE(name, ordinal)                                                                      \
    name = reinterpret_cast<decltype(name)>(Loader::symbol(handle, "azel_" #name));                           \
    if (!name) throw std::runtime_error("missing azel_" #name);
        ROTORLINK_EXPORTS(ROTORLINK_RESOLVE)
#undef ROTORLINK_RESOLVE
    }
    ~LoadedLibrary() {
        if (handle) Loader::close(handle);
    }
    LoadedLibrary(const LoadedLibrary &) = delete;
    LoadedLibrary &operator=(const LoadedLibrary &) = delete;

    // Closes the handle; true when the library is really gone from the
    // process afterwards.
    bool unload() {
        if (!handle || !Loader::close(handle)) return false;
        handle = {};
        return !Loader::loaded(path_);
    }

private:
    std::string path_;
};

}  // namespace support

#endif
