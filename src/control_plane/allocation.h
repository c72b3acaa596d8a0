// Allocation that reports failure by its result: no exception leaves the control plane.
#pragma once

#include <memory>
#include <new>
#include <utility>

namespace qlam {

/// Runs `step`; false when it ran out of memory.
template <typename Step>
bool try_allocating(Step&& step)
{
    try {
        std::forward<Step>(step)();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

template <typename T, typename... Args>
std::unique_ptr<T> try_make_unique(Args&&... args)
{
    try {
        return std::make_unique<T>(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

template <typename T, typename... Args>
std::shared_ptr<T> try_make_shared(Args&&... args)
{
    try {
        return std::make_shared<T>(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace qlam
