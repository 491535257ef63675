// The platform's dynamic loading, as the binding needs it: three operations
// and the place of the program's own file.
#ifndef ROTORPANEL_CORE_LIBRARY_LOADER_H
#define ROTORPANEL_CORE_LIBRARY_LOADER_H

#include <string>

namespace console {

// Loads the library file by name; null when the platform cannot load it.
void *OpenLibrary(const std::string &fileName);
// The address of an exported name, or null when the library lacks it.
void *LibrarySymbol(void *handle, const char *name);
// Unloads the library; the platform's answer is not needed.
void CloseLibrary(void *handle);

// The directory of the running program's executable file, as the system
// knows it (not argv[0], not the current directory), with its trailing
// separator; empty when the system cannot tell.
std::string ProgramDirectory();

// The platform's shared-library suffix, without the dot.
extern const char *const LibrarySuffix;

} // namespace console

#endif
