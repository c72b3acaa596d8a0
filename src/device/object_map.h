// A device's objects of one kind, by the numbers that the adapter gave them.
#pragma once

#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

namespace kestrova {

/// What came of entering an object.
enum class Insertion {
    done,
    number_taken,
    /// Nothing was entered. The map is as it was.
    no_memory,
};

/// Safe to use from several threads. No object is made or released under its lock, so a slow command for one
/// stream holds up no other.
template <typename Number, typename Object>
class ObjectMap {
public:
    Insertion insert(Number number, const std::shared_ptr<Object>& object)
    {
        const std::lock_guard guard{mutex_};
        try {
            return objects_.try_emplace(number, object).second ? Insertion::done : Insertion::number_taken;
        } catch (const std::bad_alloc&) {
            return Insertion::no_memory;
        }
    }

    /// Null for an unknown number.
    std::shared_ptr<Object> find(Number number) const
    {
        const std::lock_guard guard{mutex_};
        const auto found = objects_.find(number);
        return found == objects_.end() ? nullptr : found->second;
    }

    /// Removes the entry and hands its object over; null for an unknown number.
    std::shared_ptr<Object> take(Number number)
    {
        const std::lock_guard guard{mutex_};
        auto node = objects_.extract(number);
        return node ? std::move(node.mapped()) : nullptr;
    }

    void clear()
    {
        Objects released;
        const std::lock_guard guard{mutex_};
        released.swap(objects_);
    }

    size_t size() const
    {
        const std::lock_guard guard{mutex_};
        return objects_.size();
    }

private:
    using Objects = std::unordered_map<Number, std::shared_ptr<Object>>;

    mutable std::mutex mutex_;
    Objects objects_;
};

} // namespace kestrova
