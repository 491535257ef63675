#include "core/binding.h"

#include "core/library_loader.h"

#include <type_traits>

namespace console {

void *LibHandle = nullptr;
TEntryTable Entry;

namespace {

// Visits every slot of the table with its export name, in binding order.
template <class Visit> void ForEachSlot(TEntryTable &table, Visit visit)
{
#define ROTORPANEL_VISIT_SLOT(name) visit(table.name, #name);
    ROTORPANEL_BOUND_EXPORTS(ROTORPANEL_VISIT_SLOT)
#undef ROTORPANEL_VISIT_SLOT
}

} // namespace

std::string DefaultLibFileName() { return ProgramDirectory() + "rotorlink." + LibrarySuffix; }

bool LoadLib(const std::string &FileName)
{
    if (LibHandle)
        return true;
    LibHandle = OpenLibrary(FileName.empty() ? DefaultLibFileName() : FileName);
    if (!LibHandle)
        return false;
    // Every name is tried, even after a miss.
    bool complete = true;
    ForEachSlot(Entry, [&complete](auto &slot, const char *symbol) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(LibrarySymbol(LibHandle, symbol));
        complete = complete && slot != nullptr;
    });
    if (complete)
        return true;
    FreeLib();
    return false;
}

bool FreeLib()
{
    if (Entry.azel_free)
        Entry.azel_free();
    if (LibHandle)
        CloseLibrary(LibHandle);
    LibHandle = nullptr;
    ForEachSlot(Entry, [](auto &slot, const char *) { slot = nullptr; });
    return true;
}

} // namespace console
