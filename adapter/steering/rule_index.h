// The rules that share one mask, hashed by their values, so that a look-up costs the same for any number.
#pragma once

#include "adapter/steering/actions.h"
#include "adapter/steering/match_mask.h"

#include <cstdint>
#include <vector>

namespace nibx {

struct Rule {
    Actions actions;
    /// Among rules that match, the lowest rank is the best.
    uint32_t rank = 0;
    Rule* next_in_bucket = nullptr;
    MatchKey key;
};

class RuleIndex {
public:
    explicit RuleIndex(MatchMask mask);

    const MatchMask& mask() const { return mask_; }
    size_t size() const { return size_; }

    /// The rule stays where it is until it is removed.
    void add(Rule& rule);
    void remove(Rule& rule);

    /// The best rule that matches, or null.
    const Rule* find(const MatchFields& fields) const
    {
        MatchKey key;
        if (!mask_.key_of_packet(fields, key))
            return nullptr;
        const Rule* rule = buckets_[bucket_of(key)];
        while (rule != nullptr && !same(rule->key, key))
            rule = rule->next_in_bucket;
        return rule;
    }

    /// The next rule with the value and the rank of `rule`, or null.
    const Rule* next_equal(const Rule& rule) const
    {
        for (const Rule* next = rule.next_in_bucket; next != nullptr && next->rank == rule.rank;
             next = next->next_in_bucket) {
            if (same(next->key, rule.key))
                return next;
        }
        return nullptr;
    }

private:
    size_t bucket_of(const MatchKey& key) const
    {
        // Fibonacci hashing, which spreads the runs of addresses and ports that flows come in.
        constexpr uint64_t golden_ratio = 0x9E37'79B9'7F4A'7C15;
        uint64_t hash = 0;
        for (size_t i = 0; i < mask_.size(); ++i)
            hash = (hash + key[i]) * golden_ratio;
        return hash >> (64 - log_bucket_count_);
    }

    bool same(const MatchKey& one, const MatchKey& other) const
    {
        for (size_t i = 0; i < mask_.size(); ++i) {
            if (one[i] != other[i])
                return false;
        }
        return true;
    }

    void link(Rule& rule);
    void grow();

    MatchMask mask_;
    uint32_t log_bucket_count_ = 4;
    /// Each chain is in order of rank, and in order of arrival within a rank.
    std::vector<Rule*> buckets_;
    size_t size_ = 0;
};

} // namespace nibx
