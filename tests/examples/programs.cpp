#include "programs.h"

#include <array>
#include <cstdio>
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
    for (size_t read; (read = std::fread(buffer.data(), 1, buffer.size(), output)) != 0;)
        result.said.append(buffer.data(), read);
    const int status = pclose(output);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

Outcome in_shell(const std::string& script)
{
    return run("sh -c '" + script + "'");
}

} // namespace kestrova::test
