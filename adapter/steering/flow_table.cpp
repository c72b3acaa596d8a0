/*
 * Makes tables, groups and rules from commands, and passes packets through them. A rule holds its
 * group and a group holds its table, since each registers itself there by address, as the last
 * step of its constructor, and its destructor takes it out again. A packet enters a table by
 * accept(), which asks the groups for a matching rule and hands the packet to that rule's actions,
 * or else to the miss table, or else counts a drop. Tables pass packets on to higher levels only.
 */
#include "adapter/steering/flow_table.h"

#include "adapter/port.h"
#include "adapter/receive/receiver.h"

#include <algorithm>

namespace nibx {
namespace {

/// The first two are in every command of this file; the rest in the create command and the query's reply.
namespace table_field {
constexpr Field type{.byte = 0x10, .high = 31, .low = 24};
constexpr Field number{.byte = 0x14, .high = 23, .low = 0};
constexpr Field allows_reformat{.byte = 0x18, .high = 31, .low = 31};
constexpr Field allows_decapsulation{.byte = 0x18, .high = 30, .low = 30};
constexpr Field miss_action{.byte = 0x18, .high = 27, .low = 24};
constexpr Field level{.byte = 0x18, .high = 23, .low = 16};
constexpr Field log_size{.byte = 0x18, .high = 7, .low = 0};
constexpr Field miss_table{.byte = 0x1C, .high = 23, .low = 0};
} // namespace table_field

constexpr uint32_t miss_drops = 0;
constexpr uint32_t miss_goes_to_table = 1;

namespace group_field {
constexpr Field first_entry{.byte = 0x1C};
constexpr Field last_entry{.byte = 0x24};
constexpr Field enabled_sections{.byte = 0x3C, .high = 7, .low = 0};
constexpr size_t mask = 0x40;
} // namespace group_field

namespace rule_field {
constexpr Field entry{.byte = 0x20};
constexpr Field group{.byte = 0x44};
constexpr Field flow_tag{.byte = 0x48, .high = 23, .low = 0};
constexpr Field actions{.byte = 0x4C, .high = 15, .low = 0};
constexpr Field destination_count{.byte = 0x50, .high = 23, .low = 0};
constexpr Field packet_reformat{.byte = 0x58};
constexpr Field modify_header{.byte = 0x5C};
constexpr size_t value = 0x80;
constexpr size_t destination_size = 8;
} // namespace rule_field

namespace action_bit {
constexpr uint32_t forward = 0x0004;
constexpr uint32_t reformat = 0x0010;
constexpr uint32_t modify = 0x0040;
constexpr uint32_t reparse = 0x8000;
constexpr uint32_t all = forward | reformat | modify | reparse;
} // namespace action_bit

FlowTable& named_table(Port& port, const Command& command)
{
    require_receive_table_type(command.get(table_field::type));
    return port.objects().get<FlowTable>(command.get(table_field::number));
}

FlowGroup& named_group(Port& port, const Command& command)
{
    const FlowTable& table = named_table(port, command);
    auto& group = port.objects().get<FlowGroup>(command.get(rule_field::group));
    // The command names the table as well as the group, and the two must agree, because the level
    // and the permission to reformat are then taken from the group's table.
    require(&group.table() == &table, "the group is in another table");
    return group;
}

ActionList read_actions(const Command& command, const FlowTable& table)
{
    const size_t destination_count = command.get(rule_field::destination_count);
    // Two destinations need 0x340 + 2 * 8 = 848 bytes. The loop below runs to the end of the
    // command and relies on this to read whole entries. A count of 0 passes here, and is refused
    // by Actions.
    require(command.size() == FlowRule::fixed_command_size + destination_count * rule_field::destination_size,
            Status::bad_input_length, "the length does not fit the number of destinations");
    const uint32_t bits = command.get(rule_field::actions);
    // An unknown bit fails the command, so a new action needs its bit in action_bit::all too.
    require((bits & ~action_bit::all) == 0, "a rule has an unknown action");
    require((bits & action_bit::forward) != 0, "a rule does not forward");

    ActionList list{.flow_tag = command.get(rule_field::flow_tag),
                    .reparse = (bits & action_bit::reparse) != 0};
    if ((bits & action_bit::modify) != 0)
        list.modify_header = command.get(rule_field::modify_header);
    if ((bits & action_bit::reformat) != 0) {
        require(table.allows_reformat(), "the table does not allow reformatting");
        list.packet_reformat = command.get(rule_field::packet_reformat);
    }
    for (size_t at = FlowRule::fixed_command_size; at < command.size(); at += rule_field::destination_size)
        list.destinations.push_back(command.get(Field{at}));
    return list;
}

} // namespace

FlowTable::FlowTable(Port& port, const Command& command)
    : Object{object_kind},
      port_{port},
      level_{command.get(table_field::level)},
      log_size_{command.get(table_field::log_size)},
      allows_reformat_{command.get(table_field::allows_reformat) != 0},
      allows_decapsulation_{command.get(table_field::allows_decapsulation) != 0}
{
    require_receive_table_type(command.get(table_field::type));
    require(level_ != RootTable::level, "level 0 is the root table's");
    require(log_size_ <= limit::log_flow_table_size, Status::limit_exceeded, "the table is too large");

    const uint32_t miss_action = command.get(table_field::miss_action);
    require(miss_action == miss_drops || miss_action == miss_goes_to_table, "unknown miss action");
    if (miss_action == miss_goes_to_table) {
        miss_table_ = port.objects().hold<FlowTable>(command.get(table_field::miss_table));
        // Levels must rise along the chain of miss tables, or accept() could call itself without
        // end. As the field has 8 bits and level 0 is refused above, a chain has at most 255
        // tables.
        require(miss_table_->level_ > level_, "the miss table is not of a higher level");
    }
}

void FlowTable::query(Port& port, Command& command)
{
    const FlowTable& table = named_table(port, command);
    command.reply(table_field::allows_reformat, table.allows_reformat_);
    command.reply(table_field::allows_decapsulation, table.allows_decapsulation_);
    command.reply(table_field::level, table.level_);
    command.reply(table_field::log_size, table.log_size_);
    if (table.miss_table_) {
        command.reply(table_field::miss_action, miss_goes_to_table);
        command.reply(table_field::miss_table, table.miss_table_->number());
    }
}

void FlowTable::accept(Packet& packet)
{
    // The groups are sorted and do not overlap, so the first one with a match has the lowest
    // matching entry of the table, and the later ones need not be asked.
    for (const FlowGroup* group : groups_) {
        if (const Rule* rule = group->rules().find(packet.fields))
            return rule->actions.apply(packet);
    }
    if (miss_table_)
        miss_table_->accept(packet);
    else
        port_.count_drop(Drop::no_rule);
}

void FlowTable::add(const FlowGroup& group)
{
    // The shift tests that the last entry is below the table's size: with a log_size_ of 3, entry
    // 7 gives 0 and fits, while 8 gives 1 and is refused. The first entry is no higher, so it fits
    // as well.
    require(group.first_entry() <= group.last_entry() && group.last_entry() >> log_size_ == 0,
            "the group's entries are not in its table");
    // Finds the first group that does not end before the new one starts. It is the only one that
    // needs a check for overlap, and the new group goes in front of it. Between groups 0 to 3 and
    // 8 to 15, a group 4 to 7 fits, but 4 to 8 meets entry 8 and is refused.
    const auto next = std::find_if(groups_.begin(), groups_.end(), [&](const FlowGroup* other) {
        return other->last_entry() >= group.first_entry();
    });
    require(next == groups_.end() || (*next)->first_entry() > group.last_entry(), Status::resource_busy,
            "the group's entries overlap those of another");
    groups_.insert(next, &group);
}

FlowGroup::FlowGroup(Port& port, const Command& command)
    : Object{object_kind},
      table_{named_table(port, command)},
      first_entry_{command.get(group_field::first_entry)},
      last_entry_{command.get(group_field::last_entry)},
      rules_{MatchMask{command.bytes(group_field::mask, match_block_size),
                       command.get(group_field::enabled_sections), port.receiver().parse_graph()}}
{
    // This comes last because the table reads the group's entries and keeps its address. If the
    // table refuses, the destructor does not run, and the table has kept nothing of the group.
    table_->add(*this);
}

void FlowGroup::add(Rule& rule)
{
    require(rule.rank >= first_entry_ && rule.rank <= last_entry_, "the rule's entry is not in its group");
    // Gives the group one flag per entry when its first rule comes, and changes nothing after
    // that. Entries 8 to 15 take 8 flags, and entry 10 has the flag at index 2.
    taken_.resize(size_t{last_entry_ - first_entry_} + 1);
    require(!taken_[rule.rank - first_entry_], Status::resource_busy, "the rule's entry is taken");
    // The flag is set after the index has taken the rule, so a failure there leaves the entry
    // free.
    rules_.add(rule);
    taken_[rule.rank - first_entry_] = true;
}

void FlowGroup::remove(Rule& rule)
{
    rules_.remove(rule);
    taken_[rule.rank - first_entry_] = false;
}

// The group is set up first, as the rule's actions need the level of its table and the key needs
// its mask. The rule joins the group once it is complete, since packets can be matched against it
// from then on.
FlowRule::FlowRule(Port& port, const Command& command)
    : Object{object_kind},
      group_{named_group(port, command)},
      rule_{.actions = Actions{port, read_actions(command, group_->table()), group_->table().level()},
            .rank = command.get(rule_field::entry),
            .key = group_->rules().mask().key_of_value(command.bytes(rule_field::value, match_block_size))}
{
    group_->add(rule_);
}

} // namespace nibx
