// How a port tells its user that the host refuses to send its frames. The user sees it on the standard error
// stream, as an interface that cannot be opened: one line when a spell of refusals for one reason begins,
// and one when it ends, with the number of frames that it cost. Nothing is formatted in between.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nibx {

class WireRefusals {
public:
    /// A spell ends once the wire has taken frames and refused none for its reason for so long. So frames
    /// refused among those taken, such as some that exceed the MTU, make one spell while they come within
    /// this of each other, and cost no line of their own.
    static constexpr uint64_t quiet_ns = 1'000'000'000;

    WireRefusals() { spells_.reserve(4); }

    // On the packet path, under the port's lock.

    /// `error` is an errno.
    void refused(int error, uint64_t frames, uint64_t now_ns)
    {
        for (Spell& spell : spells_) {
            if (spell.error == error) {
                spell.frames += frames;
                spell.last_ns = now_ns;
                return;
            }
        }
        spells_.push_back({.error = error, .frames = frames, .last_ns = now_ns});
    }

    void taken(uint64_t now_ns) { taken_ns_ = now_ns; }

    /// At the end of a turn, once its frames have left: says which spells began and which ended.
    void tell(const std::string& interface, uint64_t now_ns)
    {
        if (!spells_.empty())
            tell_edges(interface, now_ns);
    }

    /// The port is closed: every spell ends.
    void close(const std::string& interface);

private:
    struct Spell {
        int error;
        uint64_t frames;
        uint64_t last_ns;
        bool is_told = false;
    };

    void tell_edges(const std::string& interface, uint64_t now_ns);
    void tell_end(const std::string& interface, const Spell& spell) const;
    bool is_taking_since(const Spell& spell) const { return taken_ns_ > spell.last_ns; }

    std::vector<Spell> spells_;
    uint64_t taken_ns_ = 0;
};

} // namespace nibx
