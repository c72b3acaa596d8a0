#include "adapter/send/pacer.h"

#include "util/bits.h"

#include <cmath>

namespace nibx {
namespace {

namespace pacing_record {
constexpr size_t size = 48;
constexpr Field kbps{.byte = 0};
constexpr Field burst_size{.byte = 4};
constexpr Field typical_packet_size{.byte = 8, .high = 15, .low = 0};
} // namespace pacing_record

constexpr uint64_t ns_per_second = 1'000'000'000;
constexpr uint64_t ns_per_byte_at_one_kbps = 8'000'000;

/// The network compatibility model of ST 2110-21. A gapped sender's turns run faster than its packets by
/// the share of a frame's lines that carry none, 1080 of 1125 for 1080p, which dummy entries take up. So the
/// mean packet rate is taken to be that much below the rate of turns: a stream that has no gaps drains a
/// little faster, and is only held a little closer.
constexpr double drain_factor = 1.1;
constexpr double packet_share = 1080.0 / 1125;
constexpr double narrow_packets_per_second = 43200 * packet_share;
constexpr double wide_packets_per_second = 21600;
constexpr uint32_t least_narrow_packets = 4;
constexpr uint32_t least_wide_packets = 16;

/// How far behind its schedule a queue may fall before it catches up wider. The bucket makes up 5% to 10% of
/// the rate, so a millisecond of lag is gone within some 10 ms, and on an idle host a hold-up of the port's
/// thread that long is rare. A queue that falls further behind is on a host that cannot carry the stream in
/// narrow bursts, and one that passes the second limit on a host that cannot carry it in wide ones: its
/// frames then go in whatever bursts keep them on time. So the lag stays within a few milliseconds, and the
/// frame rate within 0.01% of a stream of some seconds, wherever the host can carry the stream at all. Where
/// it cannot for a while, the queue falls as far behind as the host leaves it, and catches up once it can.
constexpr uint64_t wide_after_ns = 1'000'000;
constexpr uint64_t unlimited_after_ns = 2'000'000;

/// A system call costs nearly as much as one more packet: on a veth pair of a slow host, 2 us beside 2.9 us a
/// packet. So where bursts come close together, a queue on schedule lets a burst wait for the next and sends
/// both in one call, which makes a packet a tenth cheaper and leaves the port more time to catch up in. The
/// first then leaves a period late, the second on time, and the receiver's bucket still decides how many go
/// at once. Where bursts come further apart, the port has time to spare anyway.
constexpr uint64_t longest_wait_for_a_burst_ns = 10'000;

} // namespace

PacingContext::PacingContext(const Command& record)
    : Object{object_kind},
      rate{.kbps = record.get(pacing_record::kbps),
           .burst_size = record.get(pacing_record::burst_size),
           .typical_packet_size = record.get(pacing_record::typical_packet_size)}
{
    require(record.size() == pacing_record::size, Status::bad_input_length,
            "wrong length of the pacing record");
    require(rate.kbps != 0, "a pacing context needs a rate");
    require(rate.burst_size != 0 || rate.typical_packet_size != 0,
            "a rate needs a burst size or a packet size");
}

Bucket Bucket::for_rate(double turns_per_second)
{
    const double packets_per_second = turns_per_second * packet_share;
    // Rounded up, so that the bucket is never taken to drain faster than the receiver's.
    return {.drain_ns = static_cast<uint64_t>(std::ceil(ns_per_second / (drain_factor * packets_per_second))),
            .narrow_packets = std::max(least_narrow_packets,
                                       static_cast<uint32_t>(packets_per_second / narrow_packets_per_second)),
            .wide_packets = std::max(least_wide_packets,
                                     static_cast<uint32_t>(packets_per_second / wide_packets_per_second))};
}

void Pacer::set_rate(const Rate& rate, uint64_t now, bool wire_is_shared)
{
    kbps_ = rate.kbps;
    if (!is_paced())
        return;

    const uint64_t burst_size = rate.burst_size != 0 ? rate.burst_size : rate.typical_packet_size;
    turns_per_burst_ =
        rate.typical_packet_size != 0 ? std::max(1U, rate.burst_size / rate.typical_packet_size) : 1;
    period_ = burst_size * ns_per_byte_at_one_kbps / kbps_;
    period_fraction_ = burst_size * ns_per_byte_at_one_kbps % kbps_;
    next_burst_ = std::max(next_burst_, now);
    next_burst_fraction_ = 0;
    turns_left_ = 0;

    keeps_bucket_ = wire_is_shared;
    const uint64_t empty_at = bucket_.empty_at;
    bucket_ = Bucket::for_rate(double(turns_per_burst_) * ns_per_second * kbps_ /
                               double(burst_size * ns_per_byte_at_one_kbps));
    bucket_.empty_at = empty_at;
}

void Pacer::postpone_to(uint64_t time)
{
    if (!is_behind(time))
        return;
    next_burst_ = time;
    next_burst_fraction_ = 0;
    turns_left_ = 0;
}

Reach Pacer::reach(uint64_t now) const
{
    const uint64_t due = turn_due();
    const uint64_t lag = now > due ? now - due : 0;
    if (lag > unlimited_after_ns)
        return Reach::unlimited;
    return lag > wide_after_ns ? Reach::wide : Reach::narrow;
}

uint64_t Pacer::packet_due(uint64_t now) const
{
    if (!is_paced())
        return 0;
    const uint64_t due = turn_due();
    if (!keeps_bucket_)
        return due;

    const Reach how_far = reach(now);
    if (how_far == Reach::unlimited)
        return due;
    const uint64_t gathered = waits_for_next_burst(how_far) ? due + period_ : due;
    // A burst that the rate asks for is never cut short.
    const uint32_t limit = how_far == Reach::narrow ? bucket_.narrow_packets : bucket_.wide_packets;
    return std::max(gathered, bucket_.room_at(std::max(limit, turns_per_burst_)));
}

bool Pacer::waits_for_next_burst(Reach how_far) const
{
    return how_far == Reach::narrow && turns_left_ == 0 && packets_in_turn_ == 0 &&
           period_ < longest_wait_for_a_burst_ns;
}

void Pacer::take_packet_turn(uint64_t now)
{
    take_dummy_turn();
    if (!is_paced() || !keeps_bucket_)
        return;
    if (packets_in_turn_++ == 0)
        empty_before_turn_ = bucket_.empty_at;
    bucket_.add(now, 1);
}

void Pacer::note_departure(uint64_t first, uint64_t spacing)
{
    if (packets_in_turn_ == 0)
        return;
    bucket_.empty_at = empty_before_turn_;
    for (uint64_t packet = 0; packet < packets_in_turn_; ++packet)
        bucket_.add(first + packet * spacing, 1);
    packets_in_turn_ = 0;
}

void Pacer::begin_burst()
{
    turns_left_ = turns_per_burst_;
    burst_began_ = next_burst_;
    next_burst_ += period_;
    next_burst_fraction_ += period_fraction_;
    if (next_burst_fraction_ >= kbps_) {
        next_burst_fraction_ -= kbps_;
        ++next_burst_;
    }
}

} // namespace nibx
