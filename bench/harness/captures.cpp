#include "bench/harness/captures.h"

#include "bench/harness/measure.h"

#include <array>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kestrova::bench {
namespace {

/// What dumpcap says on its standard error once the capture runs.
constexpr std::string_view started_sign = "Capturing on";

/// Reads the process's standard error until it says that it captures, for some seconds at most.
bool has_started(const platform::FileDescriptor& output)
{
    constexpr int patience_ms = 10'000;
    std::string said;
    std::array<char, 256> buffer;
    for (const Clock::time_point end = Clock::now() + std::chrono::milliseconds{patience_ms};
         said.find(started_sign) == std::string::npos;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd readable{.fd = output.get(), .events = POLLIN};
        if (left <= 0 || poll(&readable, 1, static_cast<int>(left)) != 1)
            return false;
        const ssize_t size = read(output.get(), buffer.data(), buffer.size());
        if (size <= 0)
            return false;
        said.append(buffer.data(), static_cast<size_t>(size));
    }
    return true;
}

} // namespace

Captures::Captures(const char* interface, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        start(interface);
}

void Captures::start(const char* interface)
{
    int ends[2];
    require_of_host(pipe2(ends, O_CLOEXEC) == 0, "make a pipe");
    const platform::FileDescriptor& output =
        *processes_.outputs.emplace_back(std::make_unique<platform::FileDescriptor>(ends[0]));
    const platform::FileDescriptor input{ends[1]};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.get(), STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::array<std::string, 7> words{"dumpcap", "-q", "-i", interface, "-w", "/dev/null", ""};
    std::array<char*, 7> arguments{};
    for (size_t i = 0; i + 1 < words.size(); ++i)
        arguments[i] = words[i].data();
    pid_t process = 0;
    const int error = posix_spawnp(&process, "dumpcap", &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    errno = error;
    require_of_host(error == 0, "start dumpcap (it comes with tshark)");
    processes_.ids.push_back(process);
    require(has_started(output), "dumpcap did not start to capture");
}

Captures::Processes::~Processes()
{
    for (const pid_t id : ids)
        kill(id, SIGTERM);
    for (const pid_t id : ids)
        waitpid(id, nullptr, 0);
}

} // namespace kestrova::bench
