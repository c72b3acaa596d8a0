#include "adapter/wire_refusals.h"

#include <cstdio>
#include <system_error>

namespace nibx {
namespace {

/// The host's text for it, as strerror() gives it.
std::string reason(int error)
{
    return std::generic_category().message(error);
}

} // namespace

void WireRefusals::tell_edges(const std::string& interface, uint64_t now_ns)
{
    std::erase_if(spells_, [&](Spell& spell) {
        if (!spell.is_told) {
            std::fprintf(stderr, "vnq5nibx: interface \"%s\" refuses frames: %s\n", interface.c_str(),
                         reason(spell.error).c_str());
            spell.is_told = true;
        }
        const bool ends = is_taking_since(spell) && now_ns - spell.last_ns >= quiet_ns;
        if (ends)
            tell_end(interface, spell);
        return ends;
    });
}

void WireRefusals::close(const std::string& interface)
{
    for (const Spell& spell : spells_)
        tell_end(interface, spell);
    spells_.clear();
}

void WireRefusals::tell_end(const std::string& interface, const Spell& spell) const
{
    const auto frames = static_cast<unsigned long long>(spell.frames);
    if (is_taking_since(spell))
        std::fprintf(stderr, "vnq5nibx: interface \"%s\" takes frames again, after refusing %llu (%s)\n",
                     interface.c_str(), frames, reason(spell.error).c_str());
    else
        std::fprintf(stderr, "vnq5nibx: interface \"%s\" refused %llu frame%s until it was closed (%s)\n",
                     interface.c_str(), frames, frames == 1 ? "" : "s", reason(spell.error).c_str());
}

} // namespace nibx
