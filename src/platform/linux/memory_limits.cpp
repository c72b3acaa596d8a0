#include "platform/linux/memory_limits.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <sys/resource.h>

namespace kestrova::platform {
namespace {

/// The names of a hierarchy's files.
struct Hierarchy {
    const char* limit;
    const char* usage;
    /// In the group's memory.stat, with the groups below it: its page cache, and the shared memory within
    /// that, which the kernel cannot drop.
    std::string_view cache;
    std::string_view shared;
};

constexpr Hierarchy unified{
    .limit = "memory.max", .usage = "memory.current", .cache = "file", .shared = "shmem"};
constexpr Hierarchy separate{.limit = "memory.limit_in_bytes",
                             .usage = "memory.usage_in_bytes",
                             .cache = "total_cache",
                             .shared = "total_shmem"};

/// Far more than the processes that start one another before a program runs.
constexpr int most_ancestors = 64;

/// The file's first word as a number; empty for "max" and anything else that is not one.
std::optional<uint64_t> number_in(const std::filesystem::path& file)
{
    std::ifstream stream{file};
    std::string word;
    if (!(stream >> word))
        return std::nullopt;
    uint64_t number = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
    if (error != std::errc{} || end != word.data() + word.size())
        return std::nullopt;
    return number;
}

/// What the group holds that the kernel would drop before it failed.
uint64_t droppable(const std::filesystem::path& group, const Hierarchy& files)
{
    std::ifstream stat{group / "memory.stat"};
    std::string name;
    uint64_t cache = 0;
    uint64_t shared = 0;
    for (uint64_t bytes = 0; stat >> name >> bytes;) {
        if (name == files.cache)
            cache = bytes;
        else if (name == files.shared)
            shared = bytes;
    }
    return cache - std::min(cache, shared);
}

/// The group's path within the hierarchy of a line of /proc/self/cgroup: "0::/a/b" for the unified one,
/// "4:memory:/a/b" where memory has a hierarchy of its own.
std::optional<std::string_view> group_path(std::string_view membership, bool is_separate)
{
    while (!membership.empty()) {
        const size_t end = std::min(membership.find('\n'), membership.size());
        const std::string_view line = membership.substr(0, end);
        membership.remove_prefix(std::min(end + 1, membership.size()));
        const size_t first = line.find(':');
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        bool names_memory = false;
        for (size_t at = 0; at <= controllers.size();) {
            const size_t comma = std::min(controllers.find(',', at), controllers.size());
            names_memory = names_memory || controllers.substr(at, comma - at) == "memory";
            at = comma + 1;
        }
        if (is_separate ? names_memory : line.substr(0, second) == "0:")
            return line.substr(second + 1);
    }
    return std::nullopt;
}

/// Whether nothing is mounted where a hierarchy of control groups is, or the process may not look there: a
/// /sys of a namespace's own has an empty fs/cgroup. It is read through the C library: the functions of
/// std::filesystem that report by error code may not throw, so that a failure to allocate in them ends the
/// process.
bool is_hidden(const std::filesystem::path& mounts)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> folder{opendir(mounts.c_str()), closedir};
    if (!folder)
        return true;
    while (const dirent* entry = readdir(folder.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            return false;
    }
    return true;
}

/// The least room that any group from `path` up to the hierarchy's root leaves. A container may see only
/// its own part of the hierarchy, so groups that it does not see are passed over.
std::optional<uint64_t> least_room(const std::filesystem::path& root, std::string_view path,
                                   const Hierarchy& files)
{
    std::optional<uint64_t> least;
    const std::filesystem::path top = root.lexically_normal();
    std::filesystem::path group = (top / std::filesystem::path{path}.relative_path()).lexically_normal();
    if (!group.has_filename())
        group = group.parent_path();
    for (;;) {
        const std::optional<uint64_t> limit = number_in(group / files.limit);
        const std::optional<uint64_t> usage = number_in(group / files.usage);
        if (limit && usage) {
            const uint64_t held = *usage - std::min(*usage, droppable(group, files));
            const uint64_t room = *limit - std::min(*limit, held);
            least = std::min(least.value_or(room), room);
        }
        if (group == top || group.parent_path() == group)
            return least;
        group = group.parent_path();
    }
}

} // namespace

std::optional<MemoryGroup> memory_group(std::string_view membership)
{
    for (const bool is_separate : {true, false}) {
        if (const std::optional<std::string_view> path = group_path(membership, is_separate))
            return MemoryGroup{.path = std::string{*path}, .is_separate = is_separate};
    }
    return std::nullopt;
}

GroupRoom control_group_room(std::span<const std::filesystem::path> mounts, const MemoryGroup& group)
{
    const Hierarchy& files = group.is_separate ? separate : unified;
    // A hierarchy of memory's own is there wherever /proc/self/cgroup names it. The unified one is named
    // even where it is not mounted, and where control groups are mounted without it, nothing limits memory.
    for (const std::filesystem::path& place : mounts) {
        const std::filesystem::path root = group.is_separate ? place / "memory" : place;
        if (!is_hidden(root))
            return {.bytes = least_room(root, group.path, files)};
    }
    return {.is_unseen = true};
}

std::vector<std::filesystem::path> ancestors_mounts()
{
    std::vector<std::filesystem::path> mounts;
    std::string process = "self";
    for (int depth = 0; depth < most_ancestors; ++depth) {
        // The parent of the first process, and of one outside the process's namespace of process ids, is 0.
        std::ifstream status{"/proc/" + process + "/status"};
        std::string label;
        uint64_t parent = 0;
        while (status >> label && label != "PPid:")
            status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        if (!(status >> parent) || parent == 0)
            break;
        process = std::to_string(parent);
        mounts.push_back("/proc/" + process + "/root/sys/fs/cgroup");
    }
    return mounts;
}

std::optional<uint64_t> address_space_room()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    std::ifstream status{"/proc/self/status"};
    std::string label;
    for (uint64_t kib = 0; status >> label;) {
        if (label == "VmSize:" && status >> kib)
            return limit.rlim_cur - std::min<uint64_t>(limit.rlim_cur, kib * 1024);
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return limit.rlim_cur;
}

} // namespace kestrova::platform
