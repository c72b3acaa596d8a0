/*
 * Copies records of varying length into a ring of bytes and out again, in two pieces where a
 * record crosses the end. push_msg advances the producer position and pop the consumer position;
 * when the two are equal, the ring is empty. If a write passes the reader, push_msg leaves the
 * position of that record in overflow, and pop goes on from there.
 */
#include "statistics/record_ring.h"

#include "core/log.h"

#include <algorithm>
#include <cstring>

namespace kestrova {

void RecordRing::push_msg(const stat_record& record)
{
    const auto* from = reinterpret_cast<const uint8_t*>(&record);
    const size_t start = producer_;
    // In a ring of 1000 bytes, a record of 200 at position 900 puts 100 bytes at the end and 100
    // at the front, and the next one starts at 100. A record must not be longer than the ring.
    const size_t before_wrap = std::min<size_t>(record.length, bytes_.size() - start);
    std::memcpy(&bytes_[start], from, before_wrap);
    std::memcpy(bytes_.data(), from + before_wrap, record.length - before_wrap);
    producer_ = static_cast<uint32_t>((start + record.length) % bytes_.size());

    const uint32_t consumer = indices_.consumer.load(std::memory_order_acquire);
    const bool wrapped = producer_ < start;
    // Landing exactly on the consumer counts as passing it, since equal positions would look like
    // an empty ring. In the example above, a consumer at 950 or at 50 has been passed, one at 500
    // has not.
    const bool passed_consumer =
        wrapped ? start < consumer || consumer <= producer_ : start < consumer && consumer <= producer_;
    if (passed_consumer) {
        KV_LOG(warning, "{} buffer overflow detected prev_idx {} new_idx {} cons_idx {}",
               wrapped ? "Stat" : name_, start, producer_, consumer);
        indices_.overflow.store(static_cast<uint32_t>(start), std::memory_order_release);
    }
    indices_.producer.store(producer_, std::memory_order_release);
}

bool RecordRing::pop(AnyRecord& record)
{
    // The exchange clears the mark, so that it redirects the reader once.
    const uint32_t overflow = indices_.overflow.exchange(0);
    const uint32_t position = overflow != 0 ? overflow : indices_.consumer.load();
    const uint32_t producer = indices_.producer;
    if (position != producer) {
        copy_out(position, &record.header, sizeof record.header);
        const size_t length = record.header.length;
        // The length comes from the ring, so it is checked before it sizes the copy into record. A
        // header that fails here makes the reader drop all that is queued up to producer.
        if (record.header.type != RecordType{} && length != 0 && length <= sizeof record) {
            copy_out(position, &record, length);
            indices_.consumer = static_cast<uint32_t>((position + length) % bytes_.size());
            return true;
        }
    }
    // Also after an overrun at position 0, which cannot be signalled: the next whole record is the newest.
    indices_.consumer = producer;
    return false;
}

void RecordRing::reset()
{
    // The writer's own position must return to 0 with the shared ones, or the next record would be
    // written where the reader does not look.
    producer_ = 0;
    indices_.consumer = 0;
    indices_.overflow = 0;
    indices_.producer = 0;
}

void RecordRing::copy_out(size_t position, void* to, size_t length) const
{
    const size_t before_wrap = std::min(length, bytes_.size() - position);
    std::memcpy(to, &bytes_[position], before_wrap);
    std::memcpy(static_cast<uint8_t*>(to) + before_wrap, bytes_.data(), length - before_wrap);
}

} // namespace kestrova
