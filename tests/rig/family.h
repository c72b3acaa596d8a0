// For tests that run through each of the two exported families.
#pragma once

#include <ostream>

namespace kestrova::test {

enum class Family { legacy, versioned };

inline std::ostream& operator<<(std::ostream& out, Family family)
{
    return out << (family == Family::legacy ? "legacy" : "versioned");
}

} // namespace kestrova::test
