/*
 * Keeps rules in hash chains linked through the rules themselves, and doubles the buckets as rules
 * are added.
 */
#include "adapter/steering/rule_index.h"

#include <utility>

namespace nibx {

RuleIndex::RuleIndex(MatchMask mask) : mask_{std::move(mask)}, buckets_(size_t{1} << log_bucket_count_) {}

void RuleIndex::add(Rule& rule)
{
    // Sparse, because every wrong rule in a chain is a cache miss on the packet path.
    constexpr size_t buckets_per_rule = 4;
    // From 16 buckets, the fifth rule finds 4 * 4 >= 16 and grows them to 32.
    if (size_ * buckets_per_rule >= buckets_.size())
        grow();
    link(rule);
    ++size_;
}

void RuleIndex::remove(Rule& rule)
{
    Rule** place = &buckets_[bucket_of(rule.key)];
    while (*place != &rule)
        place = &(*place)->next_in_bucket;
    *place = rule.next_in_bucket;
    --size_;
}

void RuleIndex::link(Rule& rule)
{
    Rule** place = &buckets_[bucket_of(rule.key)];
    while (*place != nullptr && (*place)->rank <= rule.rank)
        place = &(*place)->next_in_bucket;
    rule.next_in_bucket = std::exchange(*place, &rule);
}

void RuleIndex::grow()
{
    const auto chains = std::exchange(buckets_, std::vector<Rule*>(2 * buckets_.size()));
    // Must precede link(), as bucket_of() uses this many top bits of the hash.
    ++log_bucket_count_;
    for (Rule* rule : chains) {
        // Steps on before link() overwrites next_in_bucket.
        while (rule != nullptr)
            link(*std::exchange(rule, rule->next_in_bucket));
    }
}

} // namespace nibx
