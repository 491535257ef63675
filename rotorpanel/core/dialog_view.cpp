#include "core/dialog_view.h"

#include "core/console_error.h"

namespace console {

void CheckItemIndex(int index, int count)
{
    if (index < -1 || index >= count)
        throw ConsoleError("List index (" + std::to_string(index) + ") out of bounds");
}

std::uint8_t LowByte(int value) { return static_cast<std::uint8_t>(value & 0xFF); }

} // namespace console
