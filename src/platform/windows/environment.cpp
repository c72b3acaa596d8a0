#include "platform/environment.h"

#include <cstdlib>
#include <windows.h>

namespace kestrova::platform {

std::string get_env(const char* name)
{
    // Only the size counts here: some C runtimes answer the query with success, others with ERANGE.
    size_t size = 0;
    getenv_s(&size, nullptr, 0, name);
    if (size == 0)
        return {};
    std::string value(size, '\0');
    if (getenv_s(&size, value.data(), value.size(), name) != 0 || size == 0)
        return {};
    value.resize(size - 1);
    return value;
}

void set_env(const char* name, const char* value)
{
    _putenv_s(name, value);
}

uint32_t current_process_id()
{
    return GetCurrentProcessId();
}

std::string temporary_file_path(const std::string& name)
{
    return get_env("TEMP") + '\\' + name;
}

} // namespace kestrova::platform
