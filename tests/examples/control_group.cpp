/*
 * Creates a memory control group below the process's own, limits it and removes it again. The
 * parent is found in /proc/self/cgroup, which also settles the pair of limit files that the object
 * carries; limit() later tells the two layouts apart by that file's name. The directory belongs to
 * one object at a time, whose destructor removes it.
 */
#include "control_group.h"

#include "programs.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;

bool make_below(const fs::path& path, const char* limit_file)
{
    std::error_code error;
    if (!fs::create_directory(path, error))
        return false;
    if (fs::exists(path / limit_file) && access((path / "cgroup.procs").c_str(), W_OK) == 0)
        return true;
    // The kernel's own files in the directory cannot be unlinked, but go with it.
    rmdir(path.c_str());
    return false;
}

} // namespace

std::optional<ControlGroup> ControlGroup::make()
{
    std::istringstream membership{read_file("/proc/self/cgroup")};
    std::optional<fs::path> separate;
    std::optional<fs::path> unified;
    for (std::string line; std::getline(membership, line);) {
        const size_t first = line.find(':');
        const size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        // Skips the leading slash too, since appending an absolute path would replace the mount
        // point: "4:memory:/a" gives "a".
        const std::string path = line.substr(second + 2);
        if (controllers == "memory")
            separate = fs::path{"/sys/fs/cgroup/memory"} / path;
        else if (controllers.empty())
            unified = fs::path{"/sys/fs/cgroup"} / path;
    }
    const std::string name = "kestrova_examples_" + std::to_string(getpid());
    // Where memory has a hierarchy of its own, that one limits it.
    if (separate && make_below(*separate / name, "memory.limit_in_bytes"))
        return ControlGroup{*separate / name, "memory.limit_in_bytes", "memory.memsw.limit_in_bytes"};
    if (!separate && unified && make_below(*unified / name, "memory.max"))
        return ControlGroup{*unified / name, "memory.max", "memory.swap.max"};
    return std::nullopt;
}

ControlGroup::ControlGroup(ControlGroup&& other) noexcept
    : path_{std::move(other.path_)}, limit_{other.limit_}, swap_{other.swap_}
{
    // A moved-from path is unspecified, and if it kept its value, the old object's destructor
    // would remove the group.
    other.path_.clear();
}

ControlGroup::~ControlGroup()
{
    if (!path_.empty())
        rmdir(path_.c_str());
}

bool ControlGroup::limit(uint64_t bytes) const
{
    const bool separate = limit_ == std::string{"memory.limit_in_bytes"};
    const bool has_swap = fs::exists(path_ / swap_);
    // Lifted first, or a limit above the earlier combined one would be refused.
    if (separate && has_swap)
        std::ofstream{path_ / swap_} << -1;
    std::ofstream{path_ / limit_} << bytes;
    if (has_swap)
        std::ofstream{path_ / swap_} << (separate ? bytes : 0);
    // The kernel keeps whole pages.
    const std::string set = read_file(path_ / limit_);
    // A refused write shows only on reading back. For 10000 bytes the kernel keeps 8192, which
    // passes as 8192 + 4096 > 10000.
    return !set.empty() && set != "max\n" && std::stoull(set) <= bytes && std::stoull(set) + 4096 > bytes;
}

} // namespace kestrova::test
