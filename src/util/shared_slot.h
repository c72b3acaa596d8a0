// A shared pointer that one thread may replace while others copy it.
#pragma once

#include "util/spin_lock.h"

#include <memory>
#include <mutex>

namespace kestrova {

/// Does the job of std::atomic<std::shared_ptr>, whose load does not order its unlock in GCC 12.
template <typename T>
class SharedSlot {
public:
    std::shared_ptr<T> load() const
    {
        const std::lock_guard guard{lock_};
        return value_;
    }

    /// Calls `look` with the object, or null, while it cannot be replaced. For a few instructions only.
    template <typename Look>
    auto inspect(Look&& look) const
    {
        const std::lock_guard guard{lock_};
        return look(value_.get());
    }

    /// Returns the previous value, so that its destructor runs outside the lock.
    std::shared_ptr<T> exchange(std::shared_ptr<T> value)
    {
        const std::lock_guard guard{lock_};
        value_.swap(value);
        return value;
    }

private:
    mutable SpinLock lock_;
    std::shared_ptr<T> value_;
};

} // namespace kestrova
