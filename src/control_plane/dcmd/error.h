// How the command layer fails: constructors throw one of these numbers, other operations return one.
#pragma once

#include <memory>
#include <utility>

namespace dcmd {

enum error : int {
    DCMD_EOK = 0,
    DCMD_EIO = 5,       ///< The driver refused a command or an arm request.
    DCMD_EINVAL = 22,   ///< A required handle or argument is missing.
    DCMD_ENOTSUP = 134, ///< The driver returned a failure handle.
};

/// A new T, or null when it cannot be had: this is where the constructors' exceptions end.
template <typename T, typename... Args>
std::unique_ptr<T> make_or_null(Args&&... args)
{
    try {
        return std::make_unique<T>(std::forward<Args>(args)...);
    } catch (...) {
        return nullptr;
    }
}

} // namespace dcmd
