/*
 * Reads from a UDP payload the number by which a PlacementQueue picks a stride. placement_sequence
 * chooses the reader for the protocol, and a reader returns nothing when the payload is too short.
 * The field constants count from the start of a header, so they are moved to its place in the
 * frame before each read.
 */
#include "adapter/receive/sequence.h"

#include "util/field.h"

namespace nibx {
namespace {

using kestrova::Field;

// Shifts the field down to bit 0 and masks off what lies above it: bits 27 to 24 of the word
// 0x8200ABCD give 2.
uint32_t read(const Frame& frame, Field field)
{
    return (frame.word_at(field.byte) >> field.low) & field.max();
}

/// RFC 3550, sections 5.1 and 5.3.1.
namespace rtp {
constexpr Field has_extension{.byte = 0, .high = 28, .low = 28};
constexpr Field csrc_count{.byte = 0, .high = 27, .low = 24};
constexpr Field sequence{.byte = 0, .high = 15, .low = 0};
constexpr Field extension_words{.byte = 0, .high = 15, .low = 0};
constexpr size_t fixed_size = 12;
constexpr size_t word_size = 4;
} // namespace rtp

/// The headers of an IQ data message, up to the end of its first section header.
namespace ecpri {
constexpr Field symbol_id{.byte = 8, .high = 5, .low = 0};
constexpr Field start_prb{.byte = 12, .high = 17, .low = 8};
constexpr size_t size = 16;
constexpr uint32_t positions_per_symbol = 512;
} // namespace ecpri

std::optional<uint32_t> rtp_sequence(const Frame& frame, size_t payload)
{
    if (payload + rtp::fixed_size > frame.size())
        return std::nullopt;
    return read(frame, rtp::sequence.at(payload));
}

/// SMPTE ST 2110-20 keeps the upper half of the sequence in the first two bytes of the RTP payload.
std::optional<uint32_t> extended_rtp_sequence(const Frame& frame, size_t payload)
{
    // Each CSRC entry takes one word. With the payload at byte 42 and two entries, the position is
    // 42 + 12 + 8 = 62.
    size_t upper_half = payload + rtp::fixed_size + rtp::word_size * read(frame, rtp::csrc_count.at(payload));
    // The extension's length leaves out its own header word, hence the added 1: a length of 3
    // moves the position on by 16 bytes.
    if (read(frame, rtp::has_extension.at(payload)) != 0)
        upper_half += rtp::word_size * (1 + read(frame, rtp::extension_words.at(upper_half)));
    if (upper_half + sizeof(uint16_t) > frame.size())
        return std::nullopt;
    // An upper half of 1 and an RTP sequence of 5 give 65541.
    return uint32_t{frame.halfword_at(upper_half)} << 16 | read(frame, rtp::sequence.at(payload));
}

std::optional<uint32_t> ecpri_sequence(const Frame& frame, size_t payload)
{
    if (payload + ecpri::size > frame.size())
        return std::nullopt;
    // Symbol 3 with start PRB 20 gives 3 * 512 + 20 = 1556. No other field counts, so packets that
    // agree in both get the same number.
    return read(frame, ecpri::symbol_id.at(payload)) * ecpri::positions_per_symbol +
           read(frame, ecpri::start_prb.at(payload));
}

} // namespace

std::optional<uint32_t> placement_sequence(WireProtocol protocol, const Frame& frame, size_t payload)
{
    switch (protocol) {
    case WireProtocol::rtp:
        return rtp_sequence(frame, payload);
    case WireProtocol::rtp_extended:
        return extended_rtp_sequence(frame, payload);
    case WireProtocol::ecpri:
        return ecpri_sequence(frame, payload);
    }
    // Reached only by a value that no case names, which the constructor of PlacementQueue refuses.
    return std::nullopt;
}

} // namespace nibx
