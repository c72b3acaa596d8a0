// What the statistics tests need of the host: a child process, and the sections of another process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace kestrova::test {

/// A read-write view of a section that exists; empty when there is none of that name.
std::shared_ptr<uint8_t[]> open_section(const std::string& name, size_t size);

/// The child inherits the environment. Its standard input and output are pipes.
class ChildProcess {
public:
    explicit ChildProcess(const char* program);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { wait(); }

    uint32_t id() const { return id_; }

    /// Sends one line and returns the answer.
    std::string ask(const std::string& line)
    {
        std::fprintf(input_, "%s\n", line.c_str());
        std::fflush(input_);
        return read_line();
    }

    std::string read_line()
    {
        char text[256] = {};
        const std::string line = std::fgets(text, sizeof text, output_) ? text : "";
        return line.substr(0, line.find_first_of("\r\n"));
    }

    /// As Ctrl-C at its console.
    void interrupt();

    /// Closes the child's input and waits for its end. Its exit code, or 130 when a Ctrl-C killed it.
    int wait();

private:
    uint32_t id_ = 0;
    void* handle_ = nullptr;
    std::FILE* input_ = nullptr;
    std::FILE* output_ = nullptr;
};

} // namespace kestrova::test
