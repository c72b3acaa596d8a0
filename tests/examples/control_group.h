// A memory control group of a test's own, below the one that the test runs in, for one program at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrova::test {

class ControlGroup {
public:
    /// Empty where the process may not make one, or where no memory controller is there to limit it.
    static std::optional<ControlGroup> make();

    ControlGroup(ControlGroup&& other) noexcept;
    ControlGroup& operator=(ControlGroup&&) = delete;
    ~ControlGroup();

    /// Nothing is swapped out instead. A limit below what the group holds is refused, and a separate
    /// hierarchy refuses a limit of memory and swap below the limit of memory.
    bool limit(uint64_t bytes) const;

    /// A shell command that moves the shell into the group.
    std::string join() const { return "echo $$ > " + (path_ / "cgroup.procs").string(); }

private:
    ControlGroup(std::filesystem::path path, const char* limit, const char* swap)
        : path_{std::move(path)}, limit_{limit}, swap_{swap}
    {}

    std::filesystem::path path_;
    const char* limit_;
    const char* swap_;
};

} // namespace kestrova::test
