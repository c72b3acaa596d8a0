// Flow tables, the groups that divide a table's entries by mask, and the rules that fill the entries.
#pragma once

#include "adapter/command.h"
#include "adapter/object.h"
#include "adapter/steering/packet.h"
#include "adapter/steering/rule_index.h"

#include <cstdint>
#include <vector>

namespace nibx {

class FlowGroup;

class FlowTable final : public Object, public Destination {
public:
    static constexpr Kind object_kind = Kind::flow_table;
    static constexpr size_t command_size = 64;

    FlowTable(Port& port, const Command& command);

    static void query(Port& port, Command& command);

    uint32_t level() const { return level_; }
    bool allows_reformat() const { return allows_reformat_; }

    /// Of the rules that match, the one in the lowest entry gets the packet.
    void accept(Packet& packet) override;

    /// Refuses a group whose entries are not in the table, or belong to another.
    void add(const FlowGroup& group);
    void remove(const FlowGroup& group) { std::erase(groups_, &group); }

private:
    Port& port_;
    /// In the order of their entries.
    std::vector<const FlowGroup*> groups_;
    Ref<FlowTable> miss_table_;
    uint32_t level_;
    uint32_t log_size_;
    bool allows_reformat_;
    bool allows_decapsulation_;
};

class FlowGroup final : public Object {
public:
    static constexpr Kind object_kind = Kind::flow_group;
    static constexpr size_t command_size = 1024;

    FlowGroup(Port& port, const Command& command);
    ~FlowGroup() override { table_->remove(*this); }

    const FlowTable& table() const { return *table_; }
    uint32_t first_entry() const { return first_entry_; }
    uint32_t last_entry() const { return last_entry_; }
    const RuleIndex& rules() const { return rules_; }

    /// A rule's rank is its entry. Refuses one that is not the group's, or is taken.
    void add(Rule& rule);
    void remove(Rule& rule);

private:
    Ref<FlowTable> table_;
    uint32_t first_entry_;
    uint32_t last_entry_;
    RuleIndex rules_;
    std::vector<bool> taken_;
};

class FlowRule final : public Object {
public:
    static constexpr Kind object_kind = Kind::flow_rule;
    static constexpr size_t fixed_command_size = 0x340;

    FlowRule(Port& port, const Command& command);
    ~FlowRule() override { group_->remove(rule_); }

private:
    Ref<FlowGroup> group_;
    Rule rule_;
};

} // namespace nibx
