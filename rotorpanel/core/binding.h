// The console's binding to rotorlink: the library is loaded at run time from
// the program's own directory and reached only through the entry-point table.
#ifndef ROTORPANEL_CORE_BINDING_H
#define ROTORPANEL_CORE_BINDING_H

#include "rotorlink.h"

#include <string>

// The sixteen bound exports, in binding order. The elevation-map exports
// are not bound.
#define ROTORPANEL_BOUND_EXPORTS(X)                                                                                    \
    X(azel_new_app_id)                                                                                                 \
    X(azel_com_init)                                                                                                   \
    X(azel_eth_init)                                                                                                   \
    X(azel_free)                                                                                                       \
    X(azel_logon)                                                                                                      \
    X(azel_logout)                                                                                                     \
    X(azel_stop_all_rotors)                                                                                            \
    X(azel_stop_rotor)                                                                                                 \
    X(azel_get_config)                                                                                                 \
    X(azel_get_rotor_config)                                                                                           \
    X(azel_get_rotor_angle)                                                                                            \
    X(azel_get_all_rotor_angles)                                                                                       \
    X(azel_set_config)                                                                                                 \
    X(azel_set_rotor_config)                                                                                           \
    X(azel_set_rotor_angle)                                                                                            \
    X(azel_set_all_rotor_angles)

namespace console {

// One slot per bound export, named as the export.
struct TEntryTable {
#define ROTORPANEL_ENTRY_SLOT(name) decltype(&::name) name = nullptr;
    ROTORPANEL_BOUND_EXPORTS(ROTORPANEL_ENTRY_SLOT)
#undef ROTORPANEL_ENTRY_SLOT
};

// Handle of the loaded library (null while none is loaded) and its entry
// points: either both empty, or the handle set and all sixteen slots bound.
extern void *LibHandle;
extern TEntryTable Entry;

// The program's own directory + "rotorlink." + the platform's suffix.
std::string DefaultLibFileName();
// Loads the library (the default file when FileName is empty) and binds the
// sixteen names; an incomplete library is freed again. True when loaded; a
// library already loaded is kept as it is.
bool LoadLib(const std::string &FileName = std::string());
// Calls azel_free if bound, unloads the library, empties the table. True.
bool FreeLib();

} // namespace console

#endif
