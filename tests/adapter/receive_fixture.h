// Receive queues and steering objects, made from raw commands.
#pragma once

#include "driver_fixture.h"

#include <deque>
#include <optional>
#include <vector>

namespace nibx::test {

/// As udp_frame(), to `port`, with both checksums right.
Bytes summed_frame(const Bytes& payload, uint16_t port = 2000, bool tagged = false);

/// 1, 2, 3 and so on, never 0.
Bytes counting_bytes(size_t size);

/// One word of a match-parameter block.
struct Compared {
    size_t byte;
    uint32_t mask = 0;
    uint32_t value = 0;
};
using Match = std::vector<Compared>;

inline Match to_port(uint16_t port)
{
    return {{0x1C, 0xFFFF, port}};
}

struct Action {
    /// Each has its type above its number.
    std::vector<uint32_t> to;
    uint32_t tag = 0;
    uint32_t modify = 0;
    uint32_t insert = 0;
    bool reparse = false;
};

inline uint32_t to_table(const Created& table)
{
    return 1 << 24 | table.number;
}

struct Received {
    uint8_t opcode;
    uint8_t checksum_bits;
    uint32_t sequence;
    uint32_t byte_count;
    uint32_t tag;
    uint32_t stride;
    Bytes entry;
};

struct Queue {
    Created queue, tir;
    /// What a rule calls it.
    uint32_t destination = 0;
    Memory completions, completion_doorbell, doorbell;
    uint32_t log_completions = 0;
    uint32_t consumed = 0;
    Segment buffer{};

    /// Consumes the next completion entry, if there is one.
    std::optional<Received> poll();
    /// The tags of all that is waiting.
    std::vector<uint32_t> tags();
    Bytes bytes(size_t offset, size_t length) const;
    void post(uint32_t entries_in_all);
};

class ReceiveTest : public DriverTest {
protected:
    static constexpr size_t stride = 256;
    static constexpr size_t strides_per_entry = 512;
    /// What a queue's memory holds at first.
    static constexpr uint8_t untouched = 0xEE;

    /// Ready, with both of its two work entries posted. Without a `buffer` it gets one.
    Queue& striding_queue(std::optional<Segment> buffer = {}, uint32_t log_completions = 10);
    /// Ready, with 2^log_strides strides that fill `buffer`. Without one, they have 32 bytes each.
    Queue& placement_queue(uint32_t protocol, uint32_t log_strides, uint32_t scatter_offset = 0,
                           std::optional<Segment> buffer = {});
    void change_state(const Queue& queue, uint32_t from, uint32_t to);

    /// Null when it is refused.
    nibx_rule* root_rule(const Match& match, const Action& action, uint32_t priority = 3);

    static Words table_command(uint32_t level, uint32_t miss_table = 0);
    static Words group_command(const Created& table, uint32_t first, uint32_t last, const Match& match);
    static Words rule_command(const Created& table, const Created& group, uint32_t entry, const Match& match,
                              const Action& action);
    /// Two words for each change.
    static Words modify_header_command(const std::vector<uint32_t>& changes);
    static Words insert_command(uint32_t anchor, uint32_t offset, const Bytes& bytes);
    /// The node's header has 4 bytes, and 4 more for each in the low half of its first byte.
    static Words node_command(uint32_t arc, uint32_t parent, const std::vector<uint32_t>& sample_offsets);

    /// Fails the test if the command is refused.
    Created made(const Bytes& command);
    uint32_t sample_id(const Created& node, size_t position);

    /// The create command of the queue that was made last.
    Bytes queue_command;

private:
    Queue& finish_queue(Words command, Segment buffer, uint32_t log_completions);

    std::deque<Queue> queues_;
};

} // namespace nibx::test
