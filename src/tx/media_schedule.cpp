#include "tx/media_schedule.h"

#include "util/saturate.h"

#include <cmath>

namespace kestrova {

bool VideoSchedule::is_fix_point(uint64_t frame_index) const
{
    return format_.fix_interval_frames != 0 && frame_index % format_.fix_interval_frames == 0;
}

PostPlan VideoSchedule::plan(uint32_t packets, uint64_t send_time)
{
    // Any number will do that streams which start together agree on; it need not count frames since an epoch.
    if (frame_index_ == 0)
        frame_index_ = saturate<uint64_t>(static_cast<double>(send_time) / format_.frame_rate + 1);

    PostPlan plan{.send_time = send_time};
    if (position_ % format_.packets_per_field == 0) {
        plan.anchors = resync_ || is_fix_point(frame_index_);
        if (!plan.anchors)
            plan.send_time = 0;
    }
    // A gap is left empty exactly when the field behind it waits for a timer.
    if (format_.has_gaps && (position_ + packets) % format_.packets_per_field == 0)
        plan.gap_follows = !is_fix_point(frame_index_ + (at_start_of_frame() ? 1 : 0));
    return plan;
}

void VideoSchedule::advance(uint32_t packets)
{
    if (at_start_of_frame()) {
        ++frame_index_;
        position_ = 0;
    }
    position_ += packets;
    resync_ = false;
}

void VideoSchedule::restart()
{
    *this = VideoSchedule{format_};
}

GapDummies::GapDummies(double per_gap) : whole_{saturate<uint32_t>(per_gap)}
{
    double whole_part = 0;
    fraction_ = std::modf(per_gap, &whole_part);
}

uint32_t GapDummies::next()
{
    owed_ += fraction_;
    if (owed_ < 1)
        return whole_;
    owed_ -= 1;
    return whole_ + 1;
}

PostPlan AudioSchedule::take(uint32_t packets, uint64_t send_time, bool pause_after)
{
    PostPlan plan;
    if (!running())
        plan.send_time = time_base_ = next_pace_point_ = send_time;

    const uint64_t end = time_base_ + packet_time_ * packets;
    plan.anchors = !real_time_clock_ && time_base_ >= next_pace_point_;
    if (plan.anchors) {
        plan.send_time = time_base_;
        next_pace_point_ += pace_interval_;
    }
    // Between two anchors too: each adds dummies, and a queue that never ran empty would fall ever further
    // behind.
    plan.skip_trailing_dummies = !real_time_clock_ && (pause_after || end >= next_pace_point_);
    time_base_ = pause_after ? 0 : end;
    return plan;
}

} // namespace kestrova
