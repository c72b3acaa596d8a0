#include "statistics/host.h"

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace kestrova::test {
namespace {

// The tests send these to this process and to its children, which inherit its mask. A shell or a runner may
// have started it with them blocked.
[[maybe_unused]] const bool console_signals_unblocked = [] {
    sigset_t console;
    sigemptyset(&console);
    for (const int number : {SIGINT, SIGQUIT, SIGHUP})
        sigaddset(&console, number);
    return pthread_sigmask(SIG_UNBLOCK, &console, nullptr) == 0;
}();

} // namespace

std::shared_ptr<uint8_t[]> open_section(const std::string& name, size_t size)
{
    const int file = shm_open(('/' + name).c_str(), O_RDWR, 0);
    if (file < 0)
        return nullptr;
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    close(file);
    return {static_cast<uint8_t*>(view), [size](uint8_t* bytes) { munmap(bytes, size); }};
}

ChildProcess::ChildProcess(const char* program)
{
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0)
        throw std::runtime_error{"no pipe"};

    const pid_t child = fork();
    if (child == 0) {
        // A shell starts its background jobs with SIGINT ignored.
        std::signal(SIGINT, SIG_DFL);
        // A process started without a standard input or output has given the pipes those numbers.
        const int input = fcntl(to_child[0], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int output = fcntl(from_child[1], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        dup2(input, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        execl(program, program, nullptr);
        _exit(127);
    }
    if (child < 0)
        throw std::runtime_error{"no child"};
    close(to_child[0]);
    close(from_child[1]);
    id_ = static_cast<uint32_t>(child);
    input_ = fdopen(to_child[1], "w");
    output_ = fdopen(from_child[0], "r");
}

void ChildProcess::interrupt()
{
    kill(static_cast<pid_t>(id_), SIGINT);
}

int ChildProcess::wait()
{
    if (!input_)
        return -1;
    std::fclose(std::exchange(input_, nullptr));
    int status = 0;
    waitpid(static_cast<pid_t>(id_), &status, 0);
    std::fclose(output_);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

} // namespace kestrova::test
