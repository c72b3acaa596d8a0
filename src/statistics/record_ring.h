// A ring of statistics records. The writer never waits: when it runs over the reader, it says where to go on.
#pragma once

#include "statistics/stat_record.h"

#include <atomic>
#include <cstdint>
#include <span>

namespace kestrova {

/// The positions that a ring's writer and reader share. For the ring in shared memory, this is the head of
/// the control section.
struct RingIndices {
    /// Where the reader reads next.
    std::atomic<uint32_t> consumer{0};
    /// 0, or the position of the record whose write passed the reader.
    std::atomic<uint32_t> overflow{0};
    uint8_t reserved[56] = {};
    /// Where the next record will be written.
    std::atomic<uint32_t> producer{0};
};

/// Room for a record of any type.
struct AnyRecord {
    stat_record header;
    uint8_t payload[longest_record - sizeof(stat_record)];
};

class RecordRing {
public:
    /// `name` is how the overflow warning calls this ring.
    RecordRing(std::span<uint8_t> bytes, RingIndices& indices, const char* name)
        : bytes_{bytes}, indices_{indices}, name_{name}
    {}

    /// Copies the record that starts with this header.
    void push_msg(const stat_record& record);

    /// Takes the next record; false when there is none.
    bool pop(AnyRecord& record);

    /// Empties the ring and starts again at position 0.
    void reset();

private:
    void copy_out(size_t position, void* to, size_t length) const;

    std::span<uint8_t> bytes_;
    RingIndices& indices_;
    const char* name_;
    /// The writer's own copy: another process can write the published one, so that is never trusted.
    uint32_t producer_ = 0;
};

} // namespace kestrova
