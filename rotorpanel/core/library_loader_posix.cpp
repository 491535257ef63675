#include "core/library_loader.h"

#include <dlfcn.h>
#include <unistd.h>

namespace console {

const char *const LibrarySuffix = "so";

void *OpenLibrary(const std::string &fileName) { return dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL); }

void *LibrarySymbol(void *handle, const char *name) { return dlsym(handle, name); }

void CloseLibrary(void *handle) { dlclose(handle); }

std::string ProgramDirectory()
{
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return std::string();
    path.resize(static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

} // namespace console
