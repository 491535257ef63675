// Local clock, to the millisecond.
#include "internal.h"

#include <windows.h>

namespace rl {

LocalTime local_now() {
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

}  // namespace rl
