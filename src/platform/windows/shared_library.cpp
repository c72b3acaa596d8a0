#include "platform/shared_library.h"

#include <utility>
#include <windows.h>

namespace kestrova::platform {

SharedLibrary::SharedLibrary(const std::string& name) : handle_{LoadLibraryA((name + ".dll").c_str())} {}

bool SharedLibrary::release()
{
    return !handle_ || FreeLibrary(static_cast<HMODULE>(std::exchange(handle_, nullptr)));
}

void* SharedLibrary::find_symbol(const char* name) const
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

} // namespace kestrova::platform
