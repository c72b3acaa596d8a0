// The most memory that the test's process has had resident, to show that a refusal took none.
#pragma once

#include <cstdint>

namespace kestrova::test {

/// Starts the peak anew from what is resident now, where the host can; on Windows the peak stays.
void reset_peak_resident();

/// In bytes, since the last reset or the start of the process.
uint64_t peak_resident();

} // namespace kestrova::test
