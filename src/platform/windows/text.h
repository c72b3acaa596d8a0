// Wide text in the system's code page.
#pragma once

#include <string>
#include <string_view>
#include <windows.h>

namespace kestrova::platform {

inline std::string narrow(std::wstring_view wide)
{
    const auto convert = [&](char* to, int size) {
        return WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), to, size, nullptr,
                                   nullptr);
    };
    std::string text(static_cast<size_t>(convert(nullptr, 0)), '\0');
    convert(text.data(), static_cast<int>(text.size()));
    return text;
}

} // namespace kestrova::platform
