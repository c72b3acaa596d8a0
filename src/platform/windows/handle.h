// The owner of a kernel handle.
#pragma once

#include <memory>
#include <windows.h>

namespace kestrova::platform {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};

using Handle = std::unique_ptr<void, HandleCloser>;

} // namespace kestrova::platform
