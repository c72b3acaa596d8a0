// The program's own operator new, which counts and can be made to fail.
#pragma once

#include "endurance/fixtures/sweep.h"

namespace kestrova::test {

/// Allocated and not yet freed, by all threads.
size_t heap_bytes();

/// A FaultHook for the allocations of the calling thread, in the library and in the adapter alike.
void fail_allocations(Rig& rig, Fault* fault);

} // namespace kestrova::test
