/*
 * Turns measured times into lines of text with a verdict, carries them through a plain string and
 * prints them as a padded table. The comparisons take nanoseconds a packet and judge the unrounded
 * ratio, so a printed ratio can equal its limit and still miss it. Writing, reading and printing
 * walk one list of member pointers, which keeps the cells in the same order throughout.
 */
#include "bench/harness/table.h"

#include "core/format_text.h"

#include <algorithm>
#include <array>
#include <sstream>

namespace kestrova::bench {
namespace {

// A member of Line left out here would be neither passed between processes nor printed.
constexpr std::array columns{&Line::measure, &Line::ours,     &Line::yardstick,
                             &Line::ratio,   &Line::to_reach, &Line::verdict};

std::string in_packets_per_second(double ns)
{
    // 1e9 / ns packets a second, in millions: 100 ns a packet gives 10.00 M/s.
    return format_text("{:.2f} M/s", 1e3 / ns);
}

} // namespace

std::string in_ns(double ns)
{
    return format_text("{:.{}f} ns", ns, ns < 10 ? 2 : 0);
}

std::string as_ratio(double ratio)
{
    return ratio < 0.1 ? format_text("1/{:.0f}", 1 / ratio) : format_text("{:.2f}", ratio);
}

Line compare_costs(const std::string& measure, double our_ns, const std::string& yardstick,
                   double yardstick_ns, double most)
{
    const double ratio = our_ns / yardstick_ns;
    return {.measure = measure,
            .ours = in_ns(our_ns),
            .yardstick = in_ns(yardstick_ns) + " " + yardstick,
            .ratio = as_ratio(ratio),
            .to_reach = "<= " + as_ratio(most),
            .verdict = verdict(ratio <= most)};
}

Line compare_rates(const std::string& measure, double our_ns, const std::string& yardstick,
                   double yardstick_ns, double least)
{
    // A rate is the inverse of a time, so the quotient is turned round: 200 ns beside a
    // yardstick's 50 ns is 50 / 200 = 0.25 of its rate.
    const double ratio = yardstick_ns / our_ns;
    return {.measure = measure,
            .ours = in_packets_per_second(our_ns),
            .yardstick = in_packets_per_second(yardstick_ns) + " " + yardstick,
            .ratio = as_ratio(ratio),
            .to_reach = ">= " + as_ratio(least),
            .verdict = verdict(ratio >= least)};
}

Line expect_none(const std::string& measure, size_t count, const std::string& out_of)
{
    return {.measure = measure,
            .ours = format_text("{} {}", count, out_of),
            .to_reach = "0",
            .verdict = verdict(count == 0)};
}

std::string to_text(const Lines& lines)
{
    std::string text;
    for (const Line& line : lines) {
        // One cell a line, empty ones too, so a Line takes six lines and no cell may hold a line
        // break.
        for (const auto column : columns)
            text += line.*column + '\n';
    }
    return text;
}

Lines from_text(const std::string& text)
{
    Lines lines;
    // The last cell ends in a line break as well, so the end comes right after a whole Line and
    // adds no empty one.
    for (std::istringstream cells{text}; cells.peek() != EOF;) {
        Line& line = lines.emplace_back();
        for (const auto column : columns)
            std::getline(cells, line.*column);
    }
    return lines;
}

void print_table(const Lines& lines)
{
    // The empty second Line is filled with dashes below, once the width of each column is known.
    Lines table{{"measure", "ours", "yardstick", "ratio", "to reach", "verdict"}, {}};
    table.insert(table.end(), lines.begin(), lines.end());

    for (const auto column : columns) {
        size_t width = 0;
        for (const Line& line : table)
            width = std::max(width, (line.*column).size());
        (table[1].*column).assign(width, '-');
        for (Line& line : table)
            (line.*column).resize(width, ' ');
    }
    for (const Line& line : table) {
        for (const auto column : columns)
            fmt::print("| {} ", line.*column);
        fmt::print("|\n");
    }
}

} // namespace kestrova::bench
