#include "support/peak_resident.h"

#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

namespace kestrova::test {

void reset_peak_resident() {}

uint64_t peak_resident()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
        return 0;
    return counters.PeakWorkingSetSize;
}

} // namespace kestrova::test
