// The real rotorlink.so, loaded with dlopen as a host application loads it.
#ifndef TESTS_LIBRARY_H
#define TESTS_LIBRARY_H

#include "rotorlink.h"

#include <dlfcn.h>
#include <stdexcept>
#include <string>

// Finds each exported function by name and keeps it in a member with the type declared in
// rotorlink.h. The pointers are usable only while this object lives, since the destructor unloads
// the library.
struct Library {
    void *handle = nullptr;
// The one list behind both the members and their lookup, so a new export is added only here.
#define ROTORLINK_EXPORTS(X)                                                                                  \
    X(com_init) X(eth_init) X(free) X(new_app_id) X(logon) X(logout) X(stop_rotor) X(stop_all_rotors)         \
    X(get_rotor_angle) X(set_rotor_angle) X(get_all_rotor_angles) X(set_all_rotor_angles) X(get_config)       \
    X(set_config) X(get_rotor_config) X(set_rotor_config) X(get_el_map) X(set_el_map)
#define DECLARE(name) decltype(&azel_##name) name = nullptr;
    ROTORLINK_EXPORTS(DECLARE)
#undef DECLARE

    explicit Library(const std::string &path = ROTORLINK_SO) {
        handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(::dlerror());
// For logon this looks up "azel_logon"; a missing symbol throws at construction and not at the
// first call.
#define RESOLVE(name)                                                                                         \
    name = reinterpret_cast<decltype(name)>(::dlsym(handle, "azel_" #name));                                  \
    if (!name) throw std::runtime_error("missing azel_" #name);
        ROTORLINK_EXPORTS(RESOLVE)
#undef RESOLVE
    }
    ~Library() {
        if (handle) ::dlclose(handle);
    }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
};

#endif
