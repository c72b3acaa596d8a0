/*
 * Runs command lines through popen, handing back their joined output and exit code, and prepares
 * the example descriptions that the tests feed them. Scripts given to in_shell pass through run as
 * well, so they get the same environment and capture.
 */
#include "programs.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>

namespace kestrova::test {

Outcome run(const std::string& line)
{
    const std::string command = "env -u NIBX_INTERFACES " + line + " 2>&1";
    std::FILE* output = popen(command.c_str(), "r");
    if (!output)
        return {-1, "could not start: " + command};
    Outcome result{};
    std::array<char, 4096> buffer;
    // Reads until the stream ends before pclose waits for the child, which could otherwise block
    // on a full pipe.
    for (size_t read; (read = std::fread(buffer.data(), 1, buffer.size(), output)) != 0;)
        result.said.append(buffer.data(), read);
    const int status = pclose(output);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream file{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{file}, {}};
}

std::string example_sdp(const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& changes)
{
    std::string sdp = read_file(sdps + "/" + name);
    for (const auto& [from, to] : changes) {
        // Each change searches the text as the earlier ones left it, so their order can matter.
        const size_t at = sdp.find(from);
        if (at == std::string::npos)
            throw std::runtime_error{name + " has no " + from};
        sdp.replace(at, from.size(), to);
    }
    return sdp;
}

Outcome in_shell(const std::string& script)
{
    return run("sh -c '" + script + "'");
}

} // namespace kestrova::test
