#include "core/library_loader.h"

#include <windows.h>

namespace console {

const char *const LibrarySuffix = "dll";

void *OpenLibrary(const std::string &fileName) { return LoadLibraryA(fileName.c_str()); }

void *LibrarySymbol(void *handle, const char *name)
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void CloseLibrary(void *handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

std::string ProgramDirectory()
{
    // The buffer grows until the whole name fits (names can pass MAX_PATH).
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::string();
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace console
