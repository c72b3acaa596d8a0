#include "receive_fixture.h"

#include "adapter/checksum.h"

namespace nibx::test {

using kestrova::store_big_endian;

Bytes summed_frame(const Bytes& payload, uint16_t port, bool tagged)
{
    Bytes frame = udp_frame(payload, tagged);
    store_big_endian<uint16_t>(&frame[tagged ? 40 : 36], port);
    fill_checksums(frame, {.ipv4 = true, .udp = true});
    return frame;
}

Bytes counting_bytes(size_t size)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(1 + i % 200);
    return bytes;
}

std::optional<Received> Queue::poll()
{
    const uint8_t* at = completions.bytes + size_t{64} * (consumed % (1u << log_completions));
    if (at[63] >> 4 == 0xF || (at[63] & 1) != (consumed >> log_completions & 1))
        return std::nullopt;
    const Bytes entry(at, at + 64);
    store_big_endian<uint32_t>(completion_doorbell.bytes, ++consumed & 0xFFFFFF);
    return Received{.opcode = static_cast<uint8_t>(entry[63] >> 4),
                    .checksum_bits = entry[28],
                    .sequence = word_at(entry, 8),
                    .byte_count = word_at(entry, 44),
                    .tag = word_at(entry, 56),
                    .stride = word_at(entry, 60) >> 16,
                    .entry = entry};
}

std::vector<uint32_t> Queue::tags()
{
    std::vector<uint32_t> all;
    while (const auto received = poll())
        all.push_back(received->tag);
    return all;
}

Bytes Queue::bytes(size_t offset, size_t length) const
{
    const auto* first = static_cast<const uint8_t*>(buffer.address) + offset;
    return {first, first + length};
}

void Queue::post(uint32_t entries_in_all)
{
    store_big_endian<uint32_t>(doorbell.bytes, entries_in_all & 0xFFFF);
}

Queue& ReceiveTest::striding_queue(std::optional<Segment> buffer, uint32_t log_completions)
{
    constexpr size_t entry_span = stride * strides_per_entry;
    if (!buffer)
        buffer = registered(Bytes(2 * entry_span, untouched));
    const Memory ring = queue_memory(64);
    for (size_t i = 0; i < 2; ++i) {
        uint8_t* entry = ring.bytes + 32 * i;
        store_big_endian<uint32_t>(entry + 16, entry_span);
        store_big_endian<uint32_t>(entry + 20, buffer->key);
        store_big_endian<uint64_t>(entry + 24, reinterpret_cast<uintptr_t>(buffer->address) + i * entry_span);
    }

    const Memory doorbell = queue_memory(64);
    Words command{0x0908, 272};
    command.set(32, 0x10040000).set(80, 0x30000000).set(112, 0x50001).set(116, 0xC0000002);
    Queue& made_queue =
        finish_queue(command.set(120, doorbell.id).set(124, ring.id), *buffer, log_completions);
    made_queue.doorbell = doorbell;
    made_queue.post(2);
    return made_queue;
}

Queue& ReceiveTest::placement_queue(uint32_t protocol, uint32_t log_strides, uint32_t scatter_offset,
                                    std::optional<Segment> buffer)
{
    if (!buffer)
        buffer = registered(Bytes(size_t{32} << log_strides, untouched));
    const auto stride_size = static_cast<uint32_t>(buffer->length >> log_strides);
    Words command{0x0908, 272};
    command.set(32, 0x12000020).set(52, protocol << 24).set(56, stride_size << 16).set(60, buffer->key);
    return finish_queue(command.set(64, scatter_offset << 8 | log_strides), *buffer, 4);
}

Queue& ReceiveTest::finish_queue(Words command, Segment buffer, uint32_t log_completions)
{
    Queue& added = queues_.emplace_back(Queue{.completions = queue_memory(size_t{64} << log_completions),
                                              .completion_doorbell = queue_memory(64),
                                              .log_completions = log_completions,
                                              .buffer = buffer});
    std::fill_n(added.completions.bytes, size_t{64} << log_completions, 0xF1);
    const Created own_completions = made(completion_queue_command()
                                             .set(20, added.completion_doorbell.id)
                                             .set(28, log_completions << 24 | doorbell_page->index)
                                             .set(88, added.completions.id));

    queue_command = command.set(40, own_completions.number).set(88, domain->handle);
    added.queue = made(queue_command);
    change_state(added, 0, 1);
    added.tir = made(Words{0x0900, 272}.set(60, added.queue.number).set(68, transport_domain.number));
    added.destination = 2 << 24 | added.tir.number;
    return added;
}

void ReceiveTest::change_state(const Queue& queue, uint32_t from, uint32_t to)
{
    EXPECT_EQ(run(Words{0x0909, 272}.set(8, from << 28 | queue.queue.number).set(32, to << 20))[0], 0);
}

nibx_rule* ReceiveTest::root_rule(const Match& match, const Action& action, uint32_t priority)
{
    const auto further = static_cast<uint32_t>(action.to.size() - 1);
    Words buffer{0, 0x430 + size_t{8} * further};
    for (const Compared& word : match)
        buffer.set(word.byte, word.mask).set(0x200 + word.byte, word.value);
    buffer.set(0x408, priority << 24 | (action.modify != 0 ? 1 << 22 : 0) | further << 8 | 1);
    buffer.set(0x400, action.to[0]).set(0x40C, action.tag).set(0x410, action.modify);
    for (size_t i = 0; i < further; ++i)
        buffer.set(0x430 + 8 * i, action.to[i + 1]);

    nibx_rule* rule = nibx_fs_rule_add(context, buffer.data(), buffer.size());
    return nibx_is_failure(rule) ? nullptr : rule;
}

Words ReceiveTest::table_command(uint32_t level, uint32_t miss_table)
{
    const uint32_t miss_action = miss_table != 0 ? 1 : 0;
    return Words{0x0930, 64}.set(0x18, 0x80000004 | miss_action << 24 | level << 16).set(0x1C, miss_table);
}

Words ReceiveTest::group_command(const Created& table, uint32_t first, uint32_t last, const Match& match)
{
    Words command =
        Words{0x0933, 1024}.set(0x14, table.number).set(0x1C, first).set(0x24, last).set(0x3C, 0x29);
    for (const Compared& word : match)
        command.set(0x40 + word.byte, word.mask);
    return command;
}

Words ReceiveTest::rule_command(const Created& table, const Created& group, uint32_t entry,
                                const Match& match, const Action& action)
{
    Words command{0x0936, 0x340 + 8 * action.to.size()};
    command.set(0x14, table.number).set(0x20, entry).set(0x44, group.number).set(0x48, action.tag);
    command.set(0x4C, 0x4 | (action.insert != 0 ? 0x10 : 0) | (action.modify != 0 ? 0x40 : 0) |
                          (action.reparse ? 0x8000 : 0));
    command.set(0x50, static_cast<uint32_t>(action.to.size()))
        .set(0x58, action.insert)
        .set(0x5C, action.modify);
    for (const Compared& word : match)
        command.set(0x80 + word.byte, word.value);
    for (size_t i = 0; i < action.to.size(); ++i)
        command.set(0x340 + 8 * i, action.to[i]);
    return command;
}

Words ReceiveTest::modify_header_command(const std::vector<uint32_t>& changes)
{
    Words command =
        Words{0x0940, 16 + 4 * changes.size()}.set(0x0C, static_cast<uint32_t>(changes.size() / 2));
    for (size_t i = 0; i < changes.size(); ++i)
        command.set(16 + 4 * i, changes[i]);
    return command;
}

Words ReceiveTest::insert_command(uint32_t anchor, uint32_t offset, const Bytes& bytes)
{
    Words command{0x093D, (bytes.size() + 36) / 4 * 4 + 4};
    command.set(0x1C, 0x0F000000 | anchor << 16 | static_cast<uint32_t>(bytes.size()))
        .set(0x20, offset << 24);
    std::copy(bytes.begin(), bytes.end(), command.begin() + 0x22);
    return command;
}

Words ReceiveTest::node_command(uint32_t arc, uint32_t parent, const std::vector<uint32_t>& sample_offsets)
{
    Words command = Words{0x0A00, 432}.set(0x04, 0x22).set(0xB0, arc).set(0xB4, parent);
    command.set(0x1C, 0x00040201).set(0x20, 2 << 16).set(0x28, 0xF);
    for (size_t i = 0; i < sample_offsets.size(); ++i)
        command.set(0x30 + 16 * i, 0x80000000).set(0x34 + 16 * i, sample_offsets[i] << 16 | 2);
    return command;
}

Created ReceiveTest::made(const Bytes& command)
{
    const Created created = create(command);
    EXPECT_EQ(created.status, 0) << testing::PrintToString(adapter.refusals());
    return created;
}

uint32_t ReceiveTest::sample_id(const Created& node, size_t position)
{
    return word_at(run(Words{0x0A02, 16}.set(0x04, 0x22).set(0x08, node.number), 432), 0x3C + 16 * position);
}

} // namespace nibx::test
