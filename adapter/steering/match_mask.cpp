/*
 * Turns the mask of a flow group into a short list of terms, one for each word with bits to
 * compare, and the value of a rule into a key with one word per term. A term ties a place in the
 * command's block to a word of MatchFields. A mask with bits that are not known or not enabled is
 * refused, so they are not silently ignored.
 */
#include "adapter/steering/match_mask.h"

namespace nibx {
namespace {

constexpr size_t word_size = sizeof(uint32_t);
constexpr size_t register_c1_byte = 0x0E8;
constexpr size_t register_c0_byte = 0x0EC;

// Value and id alternate: place 0 has them at 0x140 and 0x144, place 1 at 0x148 and 0x14C.
constexpr size_t sample_value_byte(size_t place)
{
    return 0x140 + 8 * place;
}

constexpr size_t sample_id_byte(size_t place)
{
    return sample_value_byte(place) + word_size;
}

uint32_t word_at(std::span<const uint8_t> block, size_t byte)
{
    return get_field(block, Field{byte});
}

uint32_t known_outer_bits(size_t word)
{
    constexpr size_t unused_word = 6;
    switch (word) {
    case MatchFields::destination_mac_and_vlan:
        return match_bits::mac_tail | match_bits::vlan_id;
    case MatchFields::protocol_and_flags:
        return match_bits::protocol | match_bits::vlan_tagged | match_bits::ip_version;
    case unused_word:
        return 0;
    default:
        return UINT32_MAX;
    }
}

/// The bits that a mask may have in the word at `byte`.
uint32_t allowed_bits(size_t byte, uint32_t sections)
{
    if (byte < MatchFields::outer_header_words * word_size)
        return (sections & MatchMask::outer_headers) != 0 ? known_outer_bits(byte / word_size) : 0;
    if (byte == register_c0_byte || byte == register_c1_byte)
        return (sections & MatchMask::registers) != 0 ? UINT32_MAX : 0;
    // The range takes in the ids between the values, so these too must be zero unless the section
    // is enabled.
    if (byte >= sample_value_byte(0) && byte < sample_value_byte(samples_per_match))
        return (sections & MatchMask::samples) != 0 ? UINT32_MAX : 0;
    return 0;
}

} // namespace

MatchMask::MatchMask(std::span<const uint8_t> block, uint32_t enabled_sections, const ParseGraph& graph)
{
    require((enabled_sections & ~all_sections) == 0, "unknown section of the match criteria");
    for (size_t byte = 0; byte < match_block_size; byte += word_size)
        require((word_at(block, byte) & ~allowed_bits(byte, enabled_sections)) == 0,
                "the mask has a field that is unknown or not enabled");

    for (size_t word = 0; word < MatchFields::outer_header_words; ++word)
        add_term(block, word * word_size, word);
    add_term(block, register_c0_byte, MatchFields::register_c0);
    add_term(block, register_c1_byte, MatchFields::register_c1);

    for (size_t place = 0; place < samples_per_match; ++place) {
        // A place with a zero mask compares nothing: its id is not looked up, and key_of_value()
        // skips it as well.
        if (word_at(block, sample_value_byte(place)) == 0)
            continue;
        samples_[place] = graph.sample(word_at(block, sample_id_byte(place)));
        needed_samples_ |= uint64_t{1} << samples_[place]->slot;
        // The place is where the command has the sample, the slot where the packet's fields have
        // it. Place 1 with slot 5 is read at byte 0x148 and compared with word 18 + 5 = 23.
        add_term(block, sample_value_byte(place), MatchFields::first_sample + samples_[place]->slot);
    }
}

void MatchMask::add_term(std::span<const uint8_t> block, size_t byte, size_t word)
{
    if (const uint32_t bits = word_at(block, byte); bits != 0)
        terms_.push_back(
            {.bits = bits, .word = static_cast<uint16_t>(word), .byte = static_cast<uint16_t>(byte)});
}

MatchKey MatchMask::key_of_value(std::span<const uint8_t> block) const
{
    // The key holds no sample ids, so a value that names another sample at a used place would be
    // compared with the wrong one.
    for (size_t place = 0; place < samples_per_match; ++place)
        require(samples_[place] == nullptr || word_at(block, sample_id_byte(place)) == samples_[place]->id(),
                "the value names other samples than its mask");

    // Words beyond the last term stay zero, and thus equal in all keys of this mask. Bits of the
    // value outside the mask are dropped: 0x1234 under the mask 0xFF00 gives 0x1200.
    MatchKey key{};
    for (size_t i = 0; i < terms_.size(); ++i)
        key[i] = word_at(block, terms_[i].byte) & terms_[i].bits;
    return key;
}

} // namespace nibx
