// The table that the benchmark prints, and the lines that rows give to it.
#pragma once

#include <string>
#include <vector>

namespace kestrova::bench {

struct Line {
    std::string measure;
    std::string ours;
    std::string yardstick;
    std::string ratio;
    /// Empty for a line that only informs.
    std::string to_reach;
    std::string verdict;
};

using Lines = std::vector<Line>;

inline const char* verdict(bool reached)
{
    return reached ? "reached" : "MISSED";
}

inline const char* const skipped_without_root = "skipped: needs root";

/// "3.21 ns", "654 ns".
std::string in_ns(double ns);

/// "1.25", or "1/200" for a small one.
std::string as_ratio(double ratio);

/// Two costs for each packet, of which ours is to be at most `most` times the other.
Line compare_costs(const std::string& measure, double our_ns, const std::string& yardstick,
                   double yardstick_ns, double most);

/// Two rates, given by the time for each packet, of which ours is to be at least `least` times the other.
Line compare_rates(const std::string& measure, double our_ns, const std::string& yardstick,
                   double yardstick_ns, double least);

/// A count that is to be 0.
Line expect_none(const std::string& measure, size_t count, const std::string& out_of);

/// For passing lines between processes.
std::string to_text(const Lines& lines);
Lines from_text(const std::string& text);

void print_table(const Lines& lines);

} // namespace kestrova::bench
