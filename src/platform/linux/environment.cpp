#include "platform/environment.h"

#include <cstdlib>
#include <unistd.h>

namespace kestrova::platform {

std::string get_env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

void set_env(const char* name, const char* value)
{
    if (*value == '\0')
        unsetenv(name);
    else
        setenv(name, value, 1);
}

uint32_t current_process_id()
{
    return static_cast<uint32_t>(getpid());
}

std::string temporary_file_path(const std::string& name)
{
    for (const char* variable : {"TEMP", "TMPDIR"}) {
        if (const std::string folder = get_env(variable); !folder.empty())
            return folder + '/' + name;
    }
    return "/tmp/" + name;
}

} // namespace kestrova::platform
