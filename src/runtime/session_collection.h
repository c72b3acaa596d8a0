// What the transmit and the receive registry have in common: a fixed table of slots, and the ids that name
// them.
#pragma once

#include "core/exceptions.h"
#include "core/log.h"
#include "core/options.h"
#include "runtime/stream_id.h"
#include "statistics/session_stat.h"
#include "util/shared_slot.h"

#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace kestrova {

template <typename Session, Direction direction>
class SessionCollection {
public:
    /// Empty when the id names no stream of this direction. It does not take the registry mutex.
    std::shared_ptr<Session> find_session(int32_t id) const
    {
        if (is_receive_id(id) != receives || slot_of(id) >= slots_.size())
            return nullptr;
        return slots_[slot_of(id)].session.load();
    }

    bool has_sessions() const
    {
        const std::lock_guard guard{mutex_};
        return open_sessions_ != 0;
    }

    /// Calls `visit` with the session_stat of each stream. It never waits for a stream that is being built.
    template <typename Visit>
    void for_each_statistics(Visit&& visit) const
    {
        for (const Slot& slot : slots_) {
            if (!slot.occupied.load(std::memory_order_relaxed))
                continue;
            if (const std::shared_ptr<session_stat> statistics = slot.session.inspect(
                    [](const Session* session) { return session ? session->statistics() : nullptr; }))
                visit(*statistics);
        }
    }

protected:
    SessionCollection() : slots_(read_capacity()) {}
    ~SessionCollection() = default;

    static constexpr int32_t id_of(size_t slot) { return stream_id_of(slot, receives); }
    size_t capacity() const { return slots_.size(); }

    /// Held while a stream is built or removed, and so around the operations below.
    std::mutex& mutex() const { return mutex_; }

    /// Slot 0 whenever it is free, else the next free one after the last that was handed out.
    std::optional<size_t> get_empty_slot()
    {
        if (!slots_.empty() && !slots_[0].occupied)
            return 0;
        for (size_t tried = 0; tried < slots_.size(); ++tried) {
            cursor_ = (cursor_ + 1) % slots_.size();
            if (!slots_[cursor_].occupied)
                return cursor_;
        }
        KV_LOG(critical, "not enough resources to open another session, already have {} opened sessions",
               slots_.size());
        return std::nullopt;
    }

    /// Builds a session with `make`. Memory that runs out on the way gives KVX_ERR_OUT_OF_MEMORY and one
    /// line: the heap's, and also that of a ring which the session allocates for itself and which it reports
    /// as a KestrovaException carrying that status. Anything else is left to the export's catch ladder.
    template <typename Make>
    static kvx_status_t build_session(std::shared_ptr<Session>& session, Make&& make,
                                      const char* caller = __builtin_FUNCTION())
    {
        try {
            session = make();
            return KVX_OK;
        } catch (const std::bad_alloc& error) {
            return out_of_memory(error, caller);
        } catch (const KestrovaException& error) {
            if (error.status() != KVX_ERR_OUT_OF_MEMORY)
                throw;
            return out_of_memory(error, caller);
        }
    }

    std::shared_ptr<Session> session_in(size_t slot) const { return slots_[slot].session.load(); }

    /// Enters a session that is completely built: from here on the collector reads its statistics.
    void occupy(size_t slot, std::shared_ptr<Session> session)
    {
        slots_[slot].session.exchange(std::move(session));
        slots_[slot].occupied = true;
        ++open_sessions_;
    }

    void vacate(size_t slot)
    {
        slots_[slot].occupied = false;
        slots_[slot].session.exchange(nullptr);
        --open_sessions_;
    }

private:
    static kvx_status_t out_of_memory(const std::exception& error, const char* caller)
    {
        KV_LOG_AS(caller, error, "failed allocating session {}", error.what());
        return KVX_ERR_OUT_OF_MEMORY;
    }

    static constexpr bool receives = direction == Direction::receive;

    /// A cache line each, since a look-up writes its slot's lock and streams are driven from different
    /// threads.
    struct alignas(64) Slot {
        SharedSlot<Session> session;
        std::atomic<bool> occupied{false};
    };

    static size_t read_capacity()
    {
        constexpr uint64_t default_capacity = 2000;
        constexpr uint64_t largest_capacity = 30000;
        uint64_t capacity = 0;
        kestrova_get_user_env(env::session_map_size, capacity, default_capacity);
        if (capacity <= largest_capacity)
            return capacity;
        KV_LOG_AS("SessionCollection", debug, "max allowed sessions is {}, using default {}",
                  largest_capacity, default_capacity);
        return default_capacity;
    }

    std::vector<Slot> slots_;
    mutable std::mutex mutex_;
    size_t cursor_ = 0;
    size_t open_sessions_ = 0;
};

} // namespace kestrova
