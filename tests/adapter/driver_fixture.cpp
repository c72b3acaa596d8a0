#include "driver_fixture.h"

#include "platform/event_channel.h"

#include <atomic>

namespace nibx::test {
namespace {

using kestrova::store_big_endian;

void publish(uint8_t* word, uint32_t value)
{
    std::atomic_ref{*reinterpret_cast<uint32_t*>(word)}.store(kestrova::to_big_endian(value),
                                                              std::memory_order_release);
}

void write_segment(uint8_t* at, Segment segment)
{
    store_big_endian<uint32_t>(at, static_cast<uint32_t>(segment.length));
    store_big_endian<uint32_t>(at + 4, segment.key);
    store_big_endian<uint64_t>(at + 8, reinterpret_cast<uintptr_t>(segment.address));
}

} // namespace

Words& Words::set(size_t byte, uint32_t value)
{
    set_field(*this, Field{byte}, value);
    return *this;
}

Words& Words::set64(size_t byte, uint64_t value)
{
    set_field(*this, Field64{byte}, value);
    return *this;
}

uint32_t word_at(const Bytes& bytes, size_t byte)
{
    return get_field(bytes, Field{byte});
}

Bytes udp_frame(const Bytes& payload, bool tagged)
{
    // clang-format off
    Bytes frame{2, 0, 0, 0, 0, 2,  2, 0, 0, 0, 0, 1,  0x08, 0x00,
                0x45, 0, 0, 0,  0, 0, 0x40, 0,  64, 17, 0, 0,  192, 0, 2, 1,  192, 0, 2, 2,
                0x03, 0xE8, 0x07, 0xD0,  0, 0, 0, 0};
    // clang-format on
    store_big_endian<uint16_t>(&frame[16], static_cast<uint16_t>(28 + payload.size()));
    store_big_endian<uint16_t>(&frame[38], static_cast<uint16_t>(8 + payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    if (tagged)
        frame.insert(frame.begin() + 12, {0x81, 0x00, 0xA0, 0x64});
    return frame;
}

DriverTest::DriverTest(TestHandle::Timing timing) : adapter{timing, start}
{
    adapter.keep_sent_frames();
    context = nibx_open_device(&list_devices().back());
    domain = ibv_alloc_pd(context);
    doorbell_page = nibx_alloc_uar(context, 0);
    transport_domain = create(Words{0x0816, 16});
    tis = create(Words{0x0912, 192}.set(68, transport_domain.number));
    completions = queue_memory(64 << 10);
    completion_doorbell = queue_memory(64);
    entries = queue_memory(64 << log_entries);
    send_doorbell = queue_memory(64);
}

DriverTest::~DriverTest()
{
    if (channel != nullptr) {
        nibx_overlapped_io_flush(completion_queue.handle, 0);
        kestrova::platform::close_event_channel(channel);
    }
}

std::vector<nibx_device_record> DriverTest::list_devices()
{
    int count = 0;
    nibx_device_entry* list = nullptr;
    EXPECT_EQ(nibx_get_device_list(&count, &list), 0);
    std::vector<nibx_device_record> records(static_cast<size_t>(count));
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(nibx_query_device(&list[i], &records[i]), 0);
    nibx_free_device_list(list);
    return records;
}

Created DriverTest::create(const Bytes& command)
{
    Bytes reply(16, 0xEE);
    nibx_obj* handle = nibx_obj_create(context, command.data(), command.size(), reply.data(), reply.size());
    return {.handle = handle, .number = word_at(reply, 8), .status = reply[0], .syndrome = word_at(reply, 4)};
}

Bytes DriverTest::run(const Bytes& command, size_t reply_length)
{
    Bytes reply(reply_length, 0xEE);
    EXPECT_EQ(nibx_cmd(context, command.data(), command.size(), reply.data(), reply.size()), 0);
    return reply;
}

Memory DriverTest::queue_memory(size_t size)
{
    Memory memory{.bytes = pages.emplace_back(kestrova::platform::allocate_pages(size)).get()};
    memory.handle = nibx_umem_reg(context, memory.bytes, size, 1, &memory.id);
    return memory;
}

Segment DriverTest::registered(const Bytes& bytes)
{
    uint8_t* copy = pages.emplace_back(kestrova::platform::allocate_pages(bytes.size())).get();
    std::copy(bytes.begin(), bytes.end(), copy);
    last_region = ibv_reg_mr(domain, copy, bytes.size(), 1);
    return {last_region->lkey, copy, bytes.size()};
}

uint32_t DriverTest::pacing_index(Pace pace)
{
    if (pace.kbps == 0)
        return 0;
    const Words record = Words{0, 48}.set(0, pace.kbps).set(4, pace.burst_size).set(8, pace.packet_size);
    return nibx_alloc_pp(context, record.data(), record.size(), 0)->index;
}

Words DriverTest::completion_queue_command() const
{
    uint32_t event_queue = 0;
    nibx_query_eqn(context, 0, &event_queue);
    return Words{0x0400, 272}
        .set(20, completion_doorbell.id)
        .set(28, log_completions_ << 24 | doorbell_page->index)
        .set(36, event_queue)
        .set(88, completions.id);
}

Words DriverTest::send_queue_command(uint32_t pacing) const
{
    return Words{0x0904, 272}
        .set(32, 0x18000010)
        .set(36, 0xABCDEF)
        .set(40, completion_queue.number)
        .set(60, pacing)
        .set(64, 0x10000)
        .set(76, tis.number)
        .set(80, 0x10000000)
        .set(88, domain->handle)
        .set(92, doorbell_page->index)
        .set(112, 0x60000 | log_entries)
        .set(116, 0xC0000000)
        .set(120, send_doorbell.id)
        .set(124, entries.id);
}

Words DriverTest::modify_command(uint32_t from, uint32_t to) const
{
    return Words{0x0905, 272}.set(8, from << 28 | send_queue.number).set(32, to << 20);
}

Words DriverTest::pattern_command(const std::vector<Piece>& pieces, uint32_t repeats) const
{
    const auto count = static_cast<uint32_t>(pieces.size());
    const uint32_t units = (count + 4) / 4 * 4;
    Words command{0x0200, 272 + (units + 1) * size_t{16}};
    uint32_t cycle = 0;
    for (size_t i = 0; i < count; ++i) {
        command.set(288 + 16 * i, uint32_t{pieces[i].stride} << 16 | pieces[i].length)
            .set(292 + 16 * i, pieces[i].key)
            .set64(296 + 16 * i, reinterpret_cast<uintptr_t>(pieces[i].address));
        cycle += pieces[i].length;
    }
    command.set(16, 0xE00).set(20, 0xFFFFFF00).set(28, domain->handle).set(68, units).set(96, units);
    command.set64(32, 0x1000).set64(40, uint64_t{cycle} * repeats);
    return command.set(272, cycle).set(276, 0x400).set(280, repeats).set(284, count);
}

void DriverTest::make_queues(Pace pace, uint32_t log_completions)
{
    log_completions_ = log_completions;
    for (size_t i = 0; i < size_t{1} << log_completions; ++i)
        completions.bytes[i * 64 + 63] = 0xF1;
    completion_queue = create(completion_queue_command());
    send_queue = create(send_queue_command(pacing_index(pace)));
    run(modify_command(0, 1));
    ASSERT_THAT(adapter.refusals(), testing::IsEmpty());
}

uint32_t DriverTest::queue_state()
{
    return word_at(run(Words{0x0907, 16}.set(8, send_queue.number), 272), 32) >> 20 & 0xF;
}

void DriverTest::restart_queue()
{
    run(modify_command(1, 0));
    produced_ = 0;
    ring();
    run(modify_command(0, 1));
}

uint8_t* DriverTest::post(uint32_t opcode_word, uint32_t segment_count, bool completion)
{
    uint8_t* entry = entries.bytes + produced_ % (1 << log_entries) * size_t{64};
    std::fill_n(entry, 64, 0);
    store_big_endian<uint32_t>(entry, opcode_word | (produced_++ & 0xFFFF) << 8);
    store_big_endian<uint32_t>(entry + 4, send_queue.number << 8 | segment_count);
    entry[11] = completion ? 0x08 : 0;
    entry[20] = 0xC0;
    return entry;
}

uint8_t* DriverTest::post_packet(const std::vector<Segment>& segments, bool completion)
{
    uint8_t* entry = post(0x0A, static_cast<uint32_t>(2 + segments.size()), completion);
    for (size_t i = 0; i < segments.size(); ++i)
        write_segment(entry + 32 + 16 * i, segments[i]);
    return entry;
}

uint8_t* DriverTest::post_multi_packet(Segment all, uint16_t packet_size, bool completion)
{
    uint8_t* entry = post(0x0100000E, 3, completion);
    store_big_endian<uint16_t>(entry + 22, packet_size);
    write_segment(entry + 32, all);
    return entry;
}

uint8_t* DriverTest::post_dummy(bool completion)
{
    return post(0x23, 3, completion);
}

void DriverTest::ring()
{
    publish(send_doorbell.bytes + 4, produced_ & 0xFFFF);
}

std::optional<Bytes> DriverTest::poll()
{
    uint8_t* entry = completions.bytes + consumed_ % (1 << log_completions_) * size_t{64};
    const uint8_t ownership = std::atomic_ref{entry[63]}.load(std::memory_order_acquire);
    if (ownership >> 4 == 0xF || (ownership & 1U) != (consumed_ >> log_completions_ & 1))
        return std::nullopt;
    Bytes copy{entry, entry + 64};
    publish(completion_doorbell.bytes, ++consumed_ & 0xFFFF);
    return copy;
}

void DriverTest::arm(OVERLAPPED& overlapped)
{
    if (channel == nullptr) {
        ASSERT_EQ(nibx_overlapped_file_open(context, &channel), 0);
        ASSERT_EQ(nibx_overlapped_io_enable(completion_queue.handle, 0), 0);
    }
    uint32_t sequence = 0;
    ASSERT_EQ(nibx_overlapped_io_park(channel, completion_queue.handle, 0, &overlapped, &sequence), 0);
    publish(completion_doorbell.bytes + 4, (sequence & 3) << 28 | (consumed_ & 0xFFFFFF));
}

std::vector<uint64_t> DriverTest::departures()
{
    std::vector<uint64_t> times;
    for (const SentFrame& frame : adapter.take_sent_frames())
        times.push_back(frame.departure_ns - start);
    return times;
}

} // namespace nibx::test
