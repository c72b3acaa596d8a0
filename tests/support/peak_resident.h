// The most memory that the test's process has had resident, to show that a refusal took none.
#pragma once

#include <cstdint>

namespace kestrova::test {

/// In bytes, since the process started.
uint64_t peak_resident();

} // namespace kestrova::test
