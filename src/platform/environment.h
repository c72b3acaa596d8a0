// The process and its environment.
#pragma once

#include <cstdint>
#include <string>

namespace kestrova::platform {

/// The value of an environment variable; empty when it is not set.
std::string get_env(const char* name);

/// Sets a variable for this process. An empty value removes it.
void set_env(const char* name, const char* value);

uint32_t current_process_id();

/// The path that a file of this name has in the host's folder for temporary files.
std::string temporary_file_path(const std::string& name);

} // namespace kestrova::platform
