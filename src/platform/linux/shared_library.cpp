#include "platform/shared_library.h"

#include <dlfcn.h>
#include <utility>

namespace kestrova::platform {

SharedLibrary::SharedLibrary(const std::string& name)
    : handle_{dlopen(("lib" + name + ".so").c_str(), RTLD_NOW | RTLD_LOCAL)}
{}

bool SharedLibrary::release()
{
    return !handle_ || dlclose(std::exchange(handle_, nullptr)) == 0;
}

void* SharedLibrary::find_symbol(const char* name) const
{
    return dlsym(handle_, name);
}

} // namespace kestrova::platform
