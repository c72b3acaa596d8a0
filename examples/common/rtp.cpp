#include "rtp.h"

#include <random>

namespace example {
namespace {

constexpr uint64_t ns_per_second = 1'000'000'000;

constexpr uint8_t version_2 = 0x80;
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

bool has_marker(Bytes header)
{
    return (header[1] & marker_bit) != 0;
}

Bytes media_of(Bytes packet, bool is_video)
{
    if (packet.size() < rtp_header_size)
        return {};
    size_t start = rtp_header_size + 4 * size_t(packet[0] & csrc_count_mask);
    if (packet[0] & extension_bit)
        start += 4 + (start + 4 <= packet.size() ? 4 * size_t{get_16(packet, start + 2)} : 0);
    if (is_video) {
        start += extended_sequence_size + row_header_size;
        while (start <= packet.size() && (packet[start - 2] & continuation_bit))
            start += row_header_size;
    }
    const size_t padding = (packet[0] & padding_bit) ? packet.back() : 0;
    return start + padding <= packet.size() ? packet.subspan(start, packet.size() - start - padding)
                                            : Bytes{};
}

uint64_t SequenceCounter::place(uint16_t sequence)
{
    if (next_ == 0)
        next_ = sequence;
    const auto ahead = static_cast<int16_t>(sequence - next_);
    const uint64_t place = next_ + ahead;
    if (ahead < 0) {
        ++out_of_order_;
    } else {
        missing_ += ahead;
        next_ = place + 1;
    }
    return place;
}

} // namespace example
