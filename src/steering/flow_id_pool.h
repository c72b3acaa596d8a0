// The free flow ids of a steering layout. An id is also the index of the flow's entry in a flow table.
#pragma once

#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

namespace kestrova::steering {

/// Hands out the smallest id first. It allocates only while it is constructed.
class FlowIdPool {
public:
    explicit FlowIdPool(uint32_t count)
    {
        for (uint32_t id = 0; id < count; ++id)
            free_.push(id);
    }

    bool is_exhausted() const { return free_.empty(); }

    /// The id that take() will hand out.
    uint32_t next() const { return free_.top(); }

    uint32_t take()
    {
        const uint32_t id = next();
        free_.pop();
        return id;
    }

    void give_back(uint32_t id) { free_.push(id); }

private:
    std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<>> free_;
};

} // namespace kestrova::steering
