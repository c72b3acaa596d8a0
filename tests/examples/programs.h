// The example programs as the tests start them, and a run of one through the shell.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::test {

inline const std::string send = KESTROVA_SEND;
inline const std::string receive = KESTROVA_RECEIVE;
inline const std::string sdps = EXAMPLE_SDPS;
#ifdef KESTROVA_DEMO
inline const std::string demo = KESTROVA_DEMO;
#else
/// Empty where the demo is not built.
inline const std::string demo;
#endif

/// A sanitizer's own memory is not the programs', and it reserves more address space than any limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif

struct Outcome {
    /// -1 when a signal ended the program, or it could not be started.
    int exit_code;
    /// The standard output and error streams together.
    std::string said;
};

/// Runs the command line through the shell, without NIBX_INTERFACES unless the line sets it.
Outcome run(const std::string& line);

/// All of a file; empty where there is none.
std::string read_file(const std::filesystem::path& path);

/// The text of one of the examples' descriptions, each `first` changed to its `second` where it first comes.
/// Throws std::runtime_error where one is not there.
std::string example_sdp(const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& changes);

/// The same for a script of the shell's own words, such as `ulimit`, which `run` would take for a program. It
/// is quoted in single quotes, so it holds none.
Outcome in_shell(const std::string& script);

} // namespace kestrova::test
