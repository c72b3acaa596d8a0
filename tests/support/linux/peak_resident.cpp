#include "support/peak_resident.h"

#include <fstream>
#include <limits>
#include <string>

namespace kestrova::test {

void reset_peak_resident()
{
    // 5 sets the peak to what is resident now.
    std::ofstream{"/proc/self/clear_refs"} << "5";
}

uint64_t peak_resident()
{
    std::ifstream status{"/proc/self/status"};
    std::string label;
    for (uint64_t kib = 0; status >> label;) {
        if (label == "VmHWM:" && status >> kib)
            return kib * 1024;
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return 0;
}

} // namespace kestrova::test
