// The table in which every frame starts. The driver owns it: its rules bring their own masks and priorities.
#pragma once

#include "adapter/command.h"
#include "adapter/object.h"
#include "adapter/steering/packet.h"
#include "adapter/steering/rule_index.h"

#include <cstdint>
#include <list>
#include <vector>

namespace nibx {

class RootTable {
public:
    static constexpr uint32_t level = 0;

    /// Every matching rule of the best priority gets the packet. False when none matches.
    bool steer(Packet& packet);

    /// A rule's rank is its priority. Returns the index that has it.
    RuleIndex& add(const MatchMask& mask, Rule& rule);
    void remove(RuleIndex& index, Rule& rule);

private:
    /// One for each mask in use.
    std::list<RuleIndex> indexes_;
    /// The work space of steer(), with room for every rule.
    std::vector<const Rule*> matches_;
    size_t rule_count_ = 0;
};

class RootRule final : public Object {
public:
    static constexpr Kind object_kind = Kind::root_rule;

    RootRule(Port& port, const Command& buffer);
    ~RootRule() override { table_.remove(*index_, rule_); }

private:
    RootTable& table_;
    RuleIndex* index_;
    Rule rule_;
};

} // namespace nibx
