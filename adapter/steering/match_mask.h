// What a set of rules compares, boiled down from the 512 bytes of a match-parameter block to the few words
// that are not zero.
#pragma once

#include "adapter/capabilities.h"
#include "adapter/command.h"
#include "adapter/steering/match_fields.h"
#include "adapter/steering/parse_graph.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace nibx {

constexpr size_t match_block_size = 512;
constexpr size_t samples_per_match = 8;

/// The compared bits of a packet or of a rule's value. Only the first MatchMask::size() words are set.
using MatchKey = std::array<uint32_t, MatchFields::first_sample + samples_per_match>;

class MatchMask {
public:
    /// The sections of a block, of which a group enables those that it uses.
    static constexpr uint32_t outer_headers = 0x01;
    static constexpr uint32_t registers = 0x08;
    static constexpr uint32_t samples = 0x20;
    static constexpr uint32_t all_sections = outer_headers | registers | samples;

    /// Refuses a bit outside the enabled sections, or of a field that the adapter does not know.
    MatchMask(std::span<const uint8_t> block, uint32_t enabled_sections, const ParseGraph& graph);

    bool operator==(const MatchMask&) const = default;

    size_t size() const { return terms_.size(); }

    /// Refuses a value that does not name the mask's samples in the mask's places.
    MatchKey key_of_value(std::span<const uint8_t> block) const;

    /// False when the parser did not reach a sample that the mask compares: then no rule matches.
    bool key_of_packet(const MatchFields& fields, MatchKey& key) const
    {
        if ((fields.sampled & needed_samples_) != needed_samples_)
            return false;
        uint32_t* word = key.data();
        for (const Term& term : terms_)
            *word++ = fields.words[term.word] & term.bits;
        return true;
    }

private:
    struct Term {
        uint32_t bits;
        /// In MatchFields.
        uint16_t word;
        /// In the block.
        uint16_t byte;

        bool operator==(const Term&) const = default;
    };

    void add_term(std::span<const uint8_t> block, size_t byte, size_t word);

    std::vector<Term> terms_;
    uint64_t needed_samples_ = 0;
    std::array<std::shared_ptr<const Sample>, samples_per_match> samples_;
};

} // namespace nibx
