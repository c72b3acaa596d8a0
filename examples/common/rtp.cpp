#include "rtp.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace example {
namespace {

constexpr uint64_t ns_per_second = 1'000'000'000;

/// The version is in the two top bits of the first byte.
constexpr uint8_t version_2 = 0x80;
constexpr uint8_t version_mask = 0xC0;
constexpr uint8_t padding_bit = 0x20;
constexpr uint8_t extension_bit = 0x10;
constexpr uint8_t csrc_count_mask = 0x0F;
constexpr uint8_t marker_bit = 0x80;
/// In the fifth byte of a row header: another one follows.
constexpr uint8_t continuation_bit = 0x80;

/// value * numerator / denominator, where the product would overflow.
uint64_t scale(uint64_t value, uint64_t numerator, uint64_t denominator)
{
    return value / denominator * numerator + value % denominator * numerator / denominator;
}

/// Writes the low `size` bytes in network order, and steps over them.
void put(uint8_t*& out, uint64_t value, int size)
{
    while (size-- > 0)
        *out++ = static_cast<uint8_t>(value >> (8 * size));
}

uint16_t get_16(Bytes bytes, size_t at)
{
    return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

/// Where the RTP headers end, with the CSRCs and an extension. Past the end of a packet that ends within
/// them.
size_t rtp_headers_end(Bytes packet)
{
    if (packet.size() < rtp_header_size)
        return rtp_header_size;
    size_t end = rtp_header_size + 4 * size_t(packet[0] & csrc_count_mask);
    if (packet[0] & extension_bit)
        end += 4 + (end + 4 <= packet.size() ? 4 * size_t{get_16(packet, end + 2)} : 0);
    return end;
}

/// The row headers of video: where they end, and how many bytes of media they give.
struct Rows {
    size_t end;
    size_t length;
};

/// Empty when the headers end within them.
std::optional<Rows> rows_of(Bytes headers)
{
    Rows rows{.end = rtp_headers_end(headers) + extended_sequence_size, .length = 0};
    for (bool has_more = true; has_more; rows.end += row_header_size) {
        if (rows.end + row_header_size > headers.size())
            return std::nullopt;
        rows.length += get_16(headers, rows.end);
        has_more = (headers[rows.end + 4] & continuation_bit) != 0;
    }
    return rows;
}

} // namespace

Packetizer::Packetizer(const Format& format, uint64_t earliest_tai_ns)
    : format_{format},
      first_frame_{scale(earliest_tai_ns, format.rate_numerator, format.rate_denominator * ns_per_second) +
                   1},
      ssrc_{std::random_device{}()}
{}

void Packetizer::write_header(uint64_t packet, uint8_t* header) const
{
    const uint64_t frame = first_frame_ + packet / format_.packets_per_frame;
    const uint64_t in_frame = packet % format_.packets_per_frame;
    const bool ends_picture = format_.is_video() && in_frame + 1 == format_.packets_per_frame;

    put(header, version_2, 1);
    put(header, format_.payload_type | (ends_picture ? marker_bit : 0), 1);
    put(header, packet, 2);
    put(header, scale(frame, format_.clock_rate * format_.rate_denominator, format_.rate_numerator), 4);
    put(header, ssrc_, 4);
    if (!format_.is_video())
        return;

    const uint64_t offset = in_frame * format_.payload_size;
    put(header, packet >> 16, 2);
    put(header, format_.payload_size, 2);
    put(header, offset / format_.row_size(), 2);
    put(header, offset % format_.row_size() / group_size * group_pixels, 2);
}

uint64_t Packetizer::due_tai_ns(uint64_t frame) const
{
    const auto start_of = [&](uint64_t number) {
        return scale(number, format_.rate_denominator * ns_per_second, format_.rate_numerator);
    };
    const uint64_t start = start_of(first_frame_ + frame);
    if (!format_.is_video())
        return start;
    // The default TR offset of ST 2110-21: a picture starts when the vertical blanking is over.
    const uint64_t period = start_of(1);
    return start + (format_.height >= 1080 ? period * 43 / 1125 : period * 28 / 750);
}

uint16_t sequence_number(Bytes header)
{
    return get_16(header, 2);
}

uint32_t timestamp_of(Bytes header)
{
    return uint32_t{get_16(header, 4)} << 16 | get_16(header, 6);
}

bool has_marker(Bytes header)
{
    return (header[1] & marker_bit) != 0;
}

std::optional<uint32_t> sequence_of(Bytes headers, bool is_video)
{
    if (headers.size() < rtp_header_size || (headers[0] & version_mask) != version_2)
        return std::nullopt;
    if (!is_video)
        return sequence_number(headers);
    const size_t at = rtp_headers_end(headers);
    if (at + extended_sequence_size > headers.size())
        return std::nullopt;
    return uint32_t{get_16(headers, at)} << 16 | sequence_number(headers);
}

Bytes media_of(Bytes packet, bool is_video)
{
    size_t start = rtp_headers_end(packet);
    std::optional<Rows> rows;
    if (is_video) {
        rows = rows_of(packet);
        if (!rows)
            return {};
        start = rows->end;
    }
    const size_t padding =
        (packet.size() >= rtp_header_size && (packet[0] & padding_bit)) ? packet.back() : 0;
    if (start + padding > packet.size())
        return {};
    const Bytes media = packet.subspan(start, packet.size() - start - padding);
    return !rows || rows->length == media.size() ? media : Bytes{};
}

bool rows_account_for(Bytes headers, size_t media_size)
{
    const std::optional<Rows> rows = rows_of(headers);
    return rows && rows->length == media_size;
}

std::optional<uint64_t> SequenceCounter::place(uint32_t sequence, uint32_t timestamp)
{
    const uint64_t modulus = uint64_t{1} << sequence_bits_;
    if (!has_started_) {
        has_started_ = true;
        first_ = next_ = sequence & (modulus - 1);
    }
    // The sequence number tells the step within half its range, and the timestamp which lap it is in.
    auto step = static_cast<int64_t>((sequence - next_) & (modulus - 1));
    if (step >= static_cast<int64_t>(modulus / 2))
        step -= static_cast<int64_t>(modulus);
    bool is_told = false;
    if (const std::optional<Estimate> told = timestamp_step(timestamp)) {
        const auto laps = std::llround((told->step - double(step)) / double(modulus));
        const int64_t in_that_lap = step + laps * static_cast<int64_t>(modulus);
        // Otherwise the timestamps did not move with the packets, as when a sender paused, and tell nothing.
        is_told = std::abs(double(in_that_lap) - told->step) <= told->uncertainty;
        if (is_told)
            step = in_that_lap;
        else
            is_steady_ = false; // so that the span in which they did not is not taken for the flow's rate
    }
    // Packets of 16 bits that follow each other from further back than any gap that is kept did not come
    // late: the stream went on by more than half the number's range, and the timestamp could not say so. A
    // step of 32 bits from so far back is no more than a late packet.
    const bool is_stray =
        sequence_bits_ == 16 && !is_told && step < 0 && static_cast<uint64_t>(-step) > window;
    if (!is_stray) {
        strays_ = 0;
    } else {
        const uint32_t number = sequence & (modulus - 1);
        strays_ = strays_ != 0 && number == next_stray_ ? strays_ + 1 : 1;
        next_stray_ = (number + 1) & (modulus - 1);
        if (strays_ == strays_to_follow)
            return follow_strays(static_cast<uint64_t>(step + static_cast<int64_t>(modulus)), timestamp);
    }

    if (step < 0 && static_cast<uint64_t>(-step) > next_) {
        ++out_of_order_;
        return std::nullopt;
    }
    const uint64_t place = next_ + static_cast<uint64_t>(step);
    if (step >= 0) {
        missing_ += static_cast<uint64_t>(step);
        // The places passed over have not come, whatever came a window's length before them.
        if (place - next_ >= window) {
            seen_.reset();
        } else {
            for (uint64_t passed = next_; passed < place; ++passed)
                seen_.reset(passed % window);
        }
        seen_.set(place % window);
        next_ = place + 1;
    } else {
        note_late(place);
        // Where a stray belongs is not known yet, so it teaches nothing of the flow.
        if (is_stray)
            return place;
    }
    learn(place, timestamp);
    return place;
}

uint64_t SequenceCounter::follow_strays(uint64_t step, uint32_t timestamp)
{
    // The strays before this one were counted out of order, and belong just before it. What the numbers
    // cannot tell of the gap, whole laps of them, goes uncounted.
    const uint64_t earlier = strays_to_follow - 1;
    const uint64_t place = next_ + step;
    out_of_order_ -= earlier;
    missing_ += step - earlier;
    seen_.reset();
    for (uint64_t back = 0; back <= earlier; ++back)
        seen_.set((place - back) % window);
    next_ = place + 1;
    strays_ = 0;
    // Where the flow's packets were is learnt anew; its rate stays.
    has_previous_ = has_start_ = is_steady_ = false;
    learn(place, timestamp);
    return place;
}

void SequenceCounter::note_late(uint64_t place)
{
    ++out_of_order_;
    // Within the window, a place that has not come was passed over, and counted missing then.
    if (place >= first_ && next_ - place <= window && !seen_[place % window]) {
        seen_.set(place % window);
        --missing_;
    }
}

void SequenceCounter::learn(uint64_t place, uint32_t timestamp)
{
    const bool follows = has_previous_ && place == last_place_ + 1;
    has_previous_ = true;
    run_ = follows && timestamp == last_timestamp_ ? run_ + 1 : 1;
    most_in_a_run_ = std::max(most_in_a_run_, run_);
    if (!follows)
        is_steady_ = false;
    const bool starts = follows && timestamp != last_timestamp_;
    last_place_ = place;
    last_timestamp_ = timestamp;
    if (!starts)
        return;

    const auto ticks = static_cast<int32_t>(timestamp - start_timestamp_);
    if (has_start_ && is_steady_ && ticks > 0) {
        learnt_ticks_ += static_cast<uint64_t>(ticks);
        learnt_packets_ += place - start_place_;
        learnt_stretches_ += continues_stretch_ ? 0 : 1;
        continues_stretch_ = true;
    } else {
        continues_stretch_ = false;
    }
    start_place_ = place;
    start_timestamp_ = timestamp;
    has_start_ = true;
    is_steady_ = true;
}

std::optional<SequenceCounter::Estimate> SequenceCounter::timestamp_step(uint32_t timestamp) const
{
    if (learnt_packets_ == 0 || !has_start_)
        return std::nullopt;
    const double ticks_per_packet = double(learnt_ticks_) / double(learnt_packets_);
    // Signed, since a packet may come late; the timestamp wraps at 2^32.
    const double from_start = double(static_cast<int32_t>(timestamp - start_timestamp_)) / ticks_per_packet;
    // The packets that share the timestamp begin there, and the packet is one of them.
    const double run = double(most_in_a_run_);
    const double step = from_start + (run - 1) / 2 - double(next_ - start_place_);
    // Each stretch in which the rate was learnt may be out by a tick of rounding at either end, and so may
    // the timestamp itself.
    const double uncertainty =
        (run + 1) / 2 + 1 + std::abs(from_start) * double(learnt_stretches_ + 1) / double(learnt_ticks_);
    if (uncertainty >= double(uint64_t{1} << sequence_bits_) / 4)
        return std::nullopt;
    return Estimate{.step = step, .uncertainty = uncertainty};
}

} // namespace example
