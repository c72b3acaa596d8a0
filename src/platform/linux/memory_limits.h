// What a process may take beside what the machine has free: its control group's limit and its own limit of
// address space. A container sees the whole machine's memory as free, and is killed when it takes more than
// its group allows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrova::platform {

/// What the process's memory control group, and each group above it, still lets it take, as read from the
/// groups' files under `mounts` (where the host mounts its control groups) for the groups that `membership`
/// names (the text of /proc/self/cgroup). Either version of the hierarchy will do. Memory that the groups
/// hold as page cache is counted as free, since the kernel drops it before it fails, but for shared memory.
/// Empty where no group limits memory, or where the host does not tell.
std::optional<uint64_t> control_group_room(const std::filesystem::path& mounts, std::string_view membership);

/// What the process may still map before its limit of address space: empty without a limit.
std::optional<uint64_t> address_space_room();

} // namespace kestrova::platform
