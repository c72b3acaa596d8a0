// A rule lives in its flow group. This is the owner that takes it out again.
#pragma once

#include "control_plane/flow_group.h"

#include <memory>
#include <utility>

namespace kestrova::steering {

/// Whatever the rule forwards to must outlive this.
class OwnedRule {
public:
    OwnedRule() = default;
    OwnedRule(OwnedRule&&) noexcept = default;
    OwnedRule& operator=(OwnedRule&& other) noexcept
    {
        std::swap(group_, other.group_);
        std::swap(rule_, other.rule_);
        return *this;
    }
    ~OwnedRule()
    {
        if (exists())
            remove();
    }

    bool exists() const { return !rule_.expired(); }

    /// Adds the rule to the group. It takes effect once it is created.
    qlam::status add(const std::weak_ptr<qlam::flow_group>& group, const qlam::flow_rule_attr& attributes)
    {
        group_ = group;
        return group.lock()->add_flow_rule(attributes, rule_);
    }

    // These two need a rule that exists, and with it its group.

    qlam::status create() { return rule_.lock()->create(); }
    qlam::status remove() { return group_.lock()->remove_flow_rule(rule_); }

private:
    std::weak_ptr<qlam::flow_group> group_;
    std::weak_ptr<qlam::flow_rule_ex> rule_;
};

} // namespace kestrova::steering
