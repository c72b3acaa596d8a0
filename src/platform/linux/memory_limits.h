// What a process may take beside what the machine has free: its control group's limit and its own limit of
// address space. A container sees the whole machine's memory as free, and is killed when it takes more than
// its group allows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::platform {

/// The process's memory control group, as /proc/self/cgroup names it.
struct MemoryGroup {
    /// Within its hierarchy: "/a/b".
    std::string path;
    /// Memory has a hierarchy of its own (version 1), rather than a place in the unified one.
    bool is_separate = false;
};

/// The group from the text of /proc/self/cgroup. Where memory has a hierarchy of its own, that one limits it,
/// though the unified one is there as well. Empty where no line names a hierarchy that may hold memory.
std::optional<MemoryGroup> memory_group(std::string_view membership);

/// What the group, and each group above it, still lets the process take, as read from the first of the
/// folders `mounts` (where control groups are mounted, as /sys/fs/cgroup is) that shows the group's hierarchy
/// and that the process may look into. Either version of the hierarchy will do. Memory that the groups hold
/// as page cache is counted as free, since the kernel drops it before it fails, but for shared memory.
struct GroupRoom {
    /// Empty where no group limits memory.
    std::optional<uint64_t> bytes;
    /// None of the folders shows the hierarchy, so nothing could be read.
    bool is_unseen = false;
};
GroupRoom control_group_room(std::span<const std::filesystem::path> mounts, const MemoryGroup& group);

/// Where the processes that started this one see control groups, the nearest first: a process in a mount
/// namespace of its own may not see them, where the one that started it still does. `ip netns exec` mounts a
/// /sys of its own, whose fs/cgroup is empty.
std::vector<std::filesystem::path> ancestors_mounts();

/// What the process may still map before its limit of address space: empty without a limit.
std::optional<uint64_t> address_space_room();

} // namespace kestrova::platform
