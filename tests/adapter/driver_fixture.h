// Drives the software adapter through its entry points alone, with offsets of its own and none of the
// library.
#pragma once

#include "adapter/test_handle.h"
#include "control_plane/dcmd/nibx.h"
#include "platform/memory.h"
#include "support/event_waiter.h"
#include "util/field.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace nibx::test {

using Bytes = std::vector<uint8_t>;

/// A zeroed command, and then its words.
struct Words : Bytes {
    Words(uint16_t opcode, size_t length) : Bytes(length) { set(0, uint32_t{opcode} << 16); }

    Words& set(size_t byte, uint32_t value);
    Words& set64(size_t byte, uint64_t value);
};

uint32_t word_at(const Bytes& bytes, size_t byte);

/// From 192.0.2.1:1000 to 192.0.2.2:2000, with both checksums 0.
Bytes udp_frame(const Bytes& payload, bool tagged = false);

struct Created {
    nibx_obj* handle = nullptr;
    uint32_t number = 0;
    uint8_t status = 0;
    uint32_t syndrome = 0;
};

struct Memory {
    uint8_t* bytes = nullptr;
    nibx_umem* handle = nullptr;
    uint32_t id = 0;
};

struct Segment {
    uint32_t key;
    const void* address;
    size_t length;
};

struct Piece {
    uint32_t key;
    const void* address;
    uint16_t length;
    uint16_t stride;
};

struct Pace {
    uint32_t kbps = 0;
    uint32_t burst_size = 0;
    uint16_t packet_size = 0;
};

/// One context, on the last port listed, with a send queue and its completion queue, which make_queues()
/// builds.
class DriverTest : public testing::Test {
protected:
    static constexpr uint64_t start = 1'000'000'000;

    explicit DriverTest(TestHandle::Timing timing = TestHandle::Timing::manual);
    ~DriverTest() override;

    static std::vector<nibx_device_record> list_devices();

    Created create(const Bytes& command);
    /// The reply of a command of nibx_cmd.
    Bytes run(const Bytes& command, size_t reply_length = 16);

    Memory queue_memory(size_t size);
    /// Registers a copy of `bytes`, which lives as long as the fixture.
    Segment registered(const Bytes& bytes);
    uint32_t pacing_index(Pace pace);

    Words completion_queue_command() const;
    Words send_queue_command(uint32_t pacing = 0) const;
    Words modify_command(uint32_t from, uint32_t to) const;
    /// The key starts at address 0x1000.
    Words pattern_command(const std::vector<Piece>& pieces, uint32_t repeats) const;
    void make_queues(Pace pace = {}, uint32_t log_completions = 6);
    uint32_t queue_state();
    /// Through the reset state, as an owner that believes it ready.
    void restart_queue();

    /// Each writes the next work entry and returns it. Nothing is rung.
    uint8_t* post_packet(const std::vector<Segment>& segments, bool completion = false);
    uint8_t* post_multi_packet(Segment all, uint16_t packet_size, bool completion = false);
    uint8_t* post_dummy(bool completion = false);
    void ring();

    /// Consumes the next completion entry, if there is one.
    std::optional<Bytes> poll();

    /// Opens the channel on first use, requests an event and arms the queue, as the library does.
    void arm(OVERLAPPED& overlapped);
    void arm() { arm(*waiter.overlapped()); }
    bool is_signalled(int milliseconds) { return waiter.wait(channel, milliseconds); }

    /// Of the frames sent since the last call, in nanoseconds after `start`.
    std::vector<uint64_t> departures();

    static constexpr uint32_t log_entries = 10;

    // Before the adapter, whose threads use them until it goes.
    std::vector<kestrova::platform::Pages> pages;
    kestrova::test::EventWaiter waiter;
    TestHandle adapter;
    nibx_context* context = nullptr;
    ibv_pd* domain = nullptr;
    ibv_mr* last_region = nullptr;
    nibx_uar* doorbell_page = nullptr;
    Created transport_domain, tis, completion_queue, send_queue;
    Memory completions, completion_doorbell, entries, send_doorbell;
    HANDLE channel = nullptr;

private:
    uint8_t* post(uint32_t opcode_word, uint32_t segment_count, bool completion);

    uint32_t log_completions_ = 6;
    uint32_t produced_ = 0;
    uint32_t consumed_ = 0;
};

} // namespace nibx::test
