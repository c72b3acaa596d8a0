// Pinning of the library's own threads.
#pragma once

#include <array>
#include <cstdint>
#include <thread>

namespace kestrova {

/// Bit i stands for CPU i.
using CpuMask = std::array<uint64_t, 16>;

/// Pins the thread to the mask's first 64 CPUs, warns of any beyond them, and logs the outcome.
bool kestrova_set_thread_affinity(std::thread& thread, const CpuMask& mask);

} // namespace kestrova
