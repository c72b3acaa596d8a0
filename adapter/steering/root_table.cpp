/*
 * Finds the rules that match a frame at the lowest priority number and applies the actions of
 * each. Rules are split into one hash index per distinct mask; steer() asks every index for its
 * best match and gathers those that tie in a list kept between calls. A RootRule enters its index
 * as the last step of construction and leaves it in its destructor.
 */
#include "adapter/steering/root_table.h"

#include "adapter/port.h"
#include "adapter/receive/receiver.h"

#include <algorithm>

namespace nibx {
namespace {

/// The buffer of nibx_fs_rule_add.
namespace root_field {
constexpr size_t mask = 0x000;
constexpr size_t value = 0x200;
constexpr Field first_destination{.byte = 0x400};
constexpr Field priority{.byte = 0x408, .high = 31, .low = 24};
constexpr Field modifies{.byte = 0x408, .high = 22, .low = 22};
constexpr Field further_destination_count{.byte = 0x408, .high = 15, .low = 8};
constexpr Field form{.byte = 0x408, .high = 7, .low = 0};
constexpr Field flow_tag{.byte = 0x40C, .high = 23, .low = 0};
constexpr Field modify_header{.byte = 0x410};
constexpr size_t further_destinations = 0x430;
constexpr size_t destination_size = 8;
} // namespace root_field

constexpr uint32_t forwarding_rule = 1;

ActionList read_actions(const Command& buffer)
{
    const size_t further_count = buffer.get(root_field::further_destination_count);
    // Two further destinations need 0x430 + 2 * 8 = 0x440 bytes.
    require(buffer.size() == root_field::further_destinations + further_count * root_field::destination_size,
            Status::bad_input_length, "the length does not fit the number of destinations");
    require(buffer.get(root_field::form) == forwarding_rule, "unknown form of root rule");

    ActionList list{.flow_tag = buffer.get(root_field::flow_tag),
                    .destinations = {buffer.get(root_field::first_destination)}};
    if (buffer.get(root_field::modifies) != 0)
        list.modify_header = buffer.get(root_field::modify_header);
    for (size_t at = root_field::further_destinations; at < buffer.size(); at += root_field::destination_size)
        list.destinations.push_back(buffer.get(Field{at}));
    return list;
}

} // namespace

bool RootTable::steer(Packet& packet)
{
    matches_.clear();
    uint32_t best_rank = UINT32_MAX;
    for (const RuleIndex& index : indexes_) {
        const Rule* rule = index.find(packet.fields);
        // Equal ranks pass, so matches from several masks add up. If the indexes yield ranks 5, 3
        // and 3, the first is gathered, then cleared, and both others stay.
        if (rule == nullptr || rule->rank > best_rank)
            continue;
        if (rule->rank < best_rank)
            matches_.clear();
        best_rank = rule->rank;
        for (; rule != nullptr; rule = index.next_equal(*rule))
            matches_.push_back(rule);
    }
    if (matches_.empty())
        return false;

    // Each rule must see the packet as it arrived, so all but the last work on a copy.
    for (size_t i = 0; i + 1 < matches_.size(); ++i) {
        Packet copy = packet;
        matches_[i]->actions.apply(copy);
    }
    matches_.back()->actions.apply(packet);
    return true;
}

RuleIndex& RootTable::add(const MatchMask& mask, Rule& rule)
{
    // Makes room here so that steer() never allocates: it can gather no more rules than there are.
    // The room grows at least from 0 to 1, 3 and 7.
    if (matches_.capacity() == rule_count_)
        matches_.reserve(2 * rule_count_ + 1);

    const auto found = std::find_if(indexes_.begin(), indexes_.end(),
                                    [&](const RuleIndex& index) { return index.mask() == mask; });
    // A list, because each RootRule keeps a pointer to its index while others come and go.
    RuleIndex& index = found != indexes_.end() ? *found : indexes_.emplace_back(mask);
    index.add(rule);
    ++rule_count_;
    return index;
}

void RootTable::remove(RuleIndex& index, Rule& rule)
{
    index.remove(rule);
    --rule_count_;
    // Drops the index if that was its last rule, after which the caller's reference is dead.
    indexes_.remove_if([](const RuleIndex& each) { return each.size() == 0; });
}

RootRule::RootRule(Port& port, const Command& buffer)
    : Object{object_kind},
      table_{port.receiver().root_table()},
      rule_{.actions = Actions{port, read_actions(buffer), RootTable::level},
            .rank = buffer.get(root_field::priority)}
{
    const MatchMask mask{buffer.bytes(root_field::mask, match_block_size), MatchMask::all_sections,
                         port.receiver().parse_graph()};
    // The key must be set before add(), which picks the bucket by it.
    rule_.key = mask.key_of_value(buffer.bytes(root_field::value, match_block_size));
    index_ = &table_.add(mask, rule_);
}

} // namespace nibx
