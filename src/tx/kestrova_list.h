// An intrusive queue: moving an element from one to another allocates nothing.
#pragma once

#include "core/log.h"

#include <cstddef>

namespace kestrova {

/// The base of an element. One that is in no list is a circle of its own.
class ListHook {
public:
    ListHook() = default;
    ListHook(const ListHook&) = delete;
    ListHook& operator=(const ListHook&) = delete;

    bool is_linked() const { return next_ != this; }

private:
    template <typename>
    friend class KestrovaList;

    ListHook* next_ = this;
    ListHook* previous_ = this;
};

/// Does not own its elements. A null element, or one that is in a list already, is logged and left out.
template <typename T>
class KestrovaList {
public:
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }

    /// Null when the list is empty.
    T* front() const { return empty() ? nullptr : static_cast<T*>(sentinel_.next_); }
    T* back() const { return empty() ? nullptr : static_cast<T*>(sentinel_.previous_); }

    void push_front(T* element) { link_after(sentinel_, element, __func__); }
    void push_back(T* element) { link_after(*sentinel_.previous_, element, __func__); }

    T* pop_front() { return erase(front()); }
    T* pop_back() { return erase(back()); }

private:
    void link_after(ListHook& position, ListHook* element, const char* caller)
    {
        if (!element) [[unlikely]] {
            KV_LOG_AS(caller, warning, "Got nullptr object - ignoring");
        } else if (element->is_linked()) [[unlikely]] {
            KV_LOG_AS(caller, error, "Buff is already a member in a list!");
        } else {
            element->previous_ = &position;
            element->next_ = position.next_;
            position.next_->previous_ = element;
            position.next_ = element;
            ++size_;
        }
    }

    T* erase(T* element)
    {
        if (!element) [[unlikely]] {
            KV_LOG(warning, "Got nullptr object - ignoring");
            return nullptr;
        }
        ListHook& hook = *element;
        hook.previous_->next_ = hook.next_;
        hook.next_->previous_ = hook.previous_;
        hook.next_ = hook.previous_ = &hook;
        --size_;
        return element;
    }

    ListHook sentinel_;
    size_t size_ = 0;
};

} // namespace kestrova
