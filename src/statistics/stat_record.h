// The statistics records, laid out as a monitor finds them in shared memory (docs/statistics.md).
#pragma once

#include <kestrova/host.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kestrova {

/// A number that one thread writes and the collector reads. Writing it costs what a plain store does, and a
/// copy of a record is a snapshot of each of its counters.
template <typename T>
class Counter {
public:
    Counter() = default;
    Counter(const Counter& other) : value_{other.value()} {}
    Counter& operator=(const Counter&) = delete;

    T value() const { return value_.load(std::memory_order_relaxed); }
    void operator=(T value) { value_.store(value, std::memory_order_relaxed); }
    void operator+=(T amount) { *this = value() + amount; }

private:
    std::atomic<T> value_{0};
};

enum class RecordType : uint16_t { description = 1, summary, chunks, transmit, receive };

/// The head of every record. session_stat fills it in.
struct stat_record {
    RecordType type;
    uint16_t length = 0;
    uint16_t session_id = 0;
    uint16_t reserved = 0;
    uint32_t thread_id = 0;
    uint32_t process_id = 0;
    uint64_t padding = 0;
};

/// A socket address in the room of a sockaddr_storage. Unlike there, the port is in host byte order.
struct RecordAddress {
    uint16_t family = 0;
    uint16_t port = 0;
    in_addr address = {};
    uint8_t padding[120] = {};

    static RecordAddress from(const sockaddr_in& socket)
    {
        return {.family = static_cast<uint16_t>(socket.sin_family),
                .port = ntohs(socket.sin_port),
                .address = socket.sin_addr};
    }
};

/// Made once for a transmit stream, and for every flow that is attached to a receive stream.
struct DescriptionRecord {
    stat_record header{RecordType::description};
    /// Of the primary and the duplicate stream. A flow has its local address in source[0] and its remote
    /// address in destination[0].
    RecordAddress source[2];
    RecordAddress destination[2];
    uint16_t stream_count = 0;
    uint16_t stream_type = 0;
    uint16_t height = 0;
    uint16_t width = 0;
    uint16_t scan_type = 0;
    uint16_t cmax = 0;
    float frame_rate = 0;
    /// Milliseconds.
    float ptime = 0;
    uint16_t bit_depth = 0;
    uint16_t channels = 0;
    uint32_t clock_rate = 0;
    uint32_t padding = 0;
};

/// A session's last record, written on a console signal. The collector fills in the totals and the status.
struct SummaryRecord {
    stat_record header{RecordType::summary};
    uint64_t packets = 0;
    uint64_t bytes = 0;
    /// Memory that the library allocated for the stream.
    uint64_t allocated_bytes = 0;
    /// Memory blocks of a transmit stream; elements of a receive stream.
    uint32_t block_count = 0;
    uint32_t status = 0;
};

enum class Direction : uint32_t { transmit = 1, receive };

/// What has passed between a session and the application.
struct ChunkRecord {
    stat_record header{RecordType::chunks};
    Counter<uint64_t> posts;
    /// Transmit: the capacity of the posted chunks. Receive: the packets delivered in chunks.
    Counter<uint64_t> packets;
    uint64_t padding = 0;
    Direction direction = {};
    Counter<uint32_t> user_chunks;
    Counter<uint32_t> free_chunks;
    Counter<uint32_t> poll_chunks;
};

/// What has been posted to one send queue.
struct TransmitRecord {
    stat_record header{RecordType::transmit};
    Counter<uint64_t> packets;
    /// Headers included.
    Counter<uint64_t> bytes;
    uint64_t unused[3] = {};
    Counter<uint64_t> send_entries;
    Counter<uint64_t> dummy_entries;
    Counter<uint32_t> free_entries;
    uint32_t padding = 0;
};

/// What a receive queue has completed.
struct ReceiveRecord {
    stat_record header{RecordType::receive};
    Counter<uint64_t> packets;
    Counter<uint64_t> bytes;
    Counter<uint32_t> strides_before_wqe;
    Counter<uint32_t> strides_used_in_wqe;
    /// Completions without a usable packet.
    Counter<uint64_t> unusable_completions;
};

constexpr size_t longest_record = sizeof(DescriptionRecord);

static_assert(sizeof(stat_record) == 24);
static_assert(sizeof(DescriptionRecord) == 568 && offsetof(DescriptionRecord, clock_rate) == 560);
static_assert(sizeof(SummaryRecord) == 56 && offsetof(SummaryRecord, status) == 52);
static_assert(sizeof(ChunkRecord) == 64 && offsetof(ChunkRecord, direction) == 48);
static_assert(sizeof(TransmitRecord) == 88 && offsetof(TransmitRecord, send_entries) == 64);
static_assert(sizeof(ReceiveRecord) == 56 && offsetof(ReceiveRecord, unusable_completions) == 48);

} // namespace kestrova
