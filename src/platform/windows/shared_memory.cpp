#include "platform/shared_memory.h"

#include <cstring>
#include <windows.h>

namespace kestrova::platform {

SharedMemory::SharedMemory(const std::string& name, size_t size) : host_name_{"Local\\" + name}
{
    section_ =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(size >> 32),
                           static_cast<DWORD>(size), host_name_.c_str());
    // A monitor that holds the section of an earlier start-up keeps it, and its contents, alive.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    void* view = section_ ? MapViewOfFile(section_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size) : nullptr;
    if (!view) {
        failure_ = section_ ? Failure::map : Failure::create;
        error_ = GetLastError();
        return;
    }
    if (existed)
        std::memset(view, 0, size);
    bytes_ = {static_cast<uint8_t*>(view), size};
}

SharedMemory::~SharedMemory()
{
    if (!bytes_.empty())
        UnmapViewOfFile(bytes_.data());
    if (section_)
        CloseHandle(section_);
}

} // namespace kestrova::platform
