#include "adapter/send/pacer.h"

#include "util/bits.h"

namespace nibx {
namespace {

namespace pacing_record {
constexpr size_t size = 48;
constexpr Field kbps{.byte = 0};
constexpr Field burst_size{.byte = 4};
constexpr Field typical_packet_size{.byte = 8, .high = 15, .low = 0};
} // namespace pacing_record

constexpr uint64_t ns_per_byte_at_one_kbps = 8'000'000;

/// ST 2110-21 drains its bucket 10% faster than the mean rate, and a gapped sender's rate is 4% above that
/// mean.
constexpr uint64_t catch_up_percent = 105;

/// About what one turn of a busy port takes.
constexpr uint64_t min_tolerated_delay_ns = 6'000;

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

void Pacer::set_rate(const Rate& rate, uint64_t now)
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

    catch_up_period_ = std::min(period_, kestrova::div_ceil(period_ * 100, catch_up_percent));
    // A thread is always a little late. Were that carried over to the next burst, it could never keep the
    // rate.
    tolerated_delay_ = std::max(period_ * 3 / 4, min_tolerated_delay_ns);
}

void Pacer::postpone_to(uint64_t time)
{
    if (!is_behind(time))
        return;
    next_burst_ = time;
    next_burst_fraction_ = 0;
    turns_left_ = 0;
}

void Pacer::note_departure(uint64_t time)
{
    if (time + catch_up_period_ > catch_up_limit_ + tolerated_delay_)
        catch_up_limit_ = time + catch_up_period_ - tolerated_delay_;
}

void Pacer::begin_burst()
{
    turns_left_ = turns_per_burst_;
    burst_has_packets_ = false;
    next_burst_ += period_;
    next_burst_fraction_ += period_fraction_;
    if (next_burst_fraction_ >= kbps_) {
        next_burst_fraction_ -= kbps_;
        ++next_burst_;
    }
}

} // namespace nibx
