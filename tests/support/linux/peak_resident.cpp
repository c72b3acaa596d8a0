#include "support/peak_resident.h"

#include <sys/resource.h>

namespace kestrova::test {

uint64_t peak_resident()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // In KiB.
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
}

} // namespace kestrova::test
