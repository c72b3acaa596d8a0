// Runs the rows of the benchmark and prints their table. bench/README.md says how each figure is taken.
#include "bench/harness/measure.h"
#include "bench/harness/veth.h"
#include "bench/rows/rows.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/core.h>
#include <optional>
#include <string_view>
#include <sys/wait.h>
#include <thread>

namespace kestrova::bench {
namespace {

// One measurement that can be asked for by name. The run function does the whole of it and returns
// finished lines for the table.
struct Row {
    std::string_view name;
    const char* subject;
    Lines (*run)(const Settings&);
    bool needs_root = false;
};

// Without row names on the command line, the rows run in this order. The usage text is made from
// the same list.
constexpr std::array rows{
    Row{"send", "the library's cost of sending (its yardstick needs root)", send_cost},
    Row{"receive", "the library's cost of receiving", receive_cost},
    Row{"statistics", "both, with statistics on", statistics_cost},
    Row{"in-process", "unpaced packets, sent and received", unpaced_in_process},
    Row{"steering", "1000 flows, and dynamic header/data split", steering_cost},
    Row{"streams", "many 1080p60 streams at once", many_streams},
    Row{"footprint", "a stream's memory, and its processor time when idle", footprint},
    Row{"veth-unpaced", "unpaced packets over veth", unpaced_over_veth, true},
    Row{"veth-paced", "1080p60 on the wire, beside GStreamer's", paced_over_veth, true},
    Row{"veth-receive", "1080p60 received over veth", received_over_veth, true},
    Row{"veth-scaling", "the highest paced rate over veth, beside the unpaced rate", paced_rate_over_veth,
        true},
};

void print_usage(std::FILE* stream)
{
    fmt::print(stream,
               "usage: kestrova_bench [--seconds N] [--captures N] [ROW...]\n\n"
               "Measures these rows, or all. Those in real time last N seconds, 1 to 3600 (30).\n"
               "--captures runs N dumpcap captures, 0 to 8 (0), on the sending interface of the veth\n"
               "rows, which makes their wire slower; veth-scaling runs 0, 1 and 2 in turn.\n\n");
    for (const Row& row : rows)
        fmt::print(stream, "  {:14}{}{}\n", row.name, row.subject, row.needs_root ? " (needs root)" : "");
}

struct Request {
    Settings settings;
    std::vector<Row> rows;
};

// Accepts only a text that is a number from end to end: "30s" stops before its end, and an empty
// text, "-1" or a number beyond 32 bits is an error. The number may be written even when the
// result is false, as for 4000 with a most of 3600.
bool parse_number(std::string_view text, uint32_t least, uint32_t most, uint32_t& number)
{
    const auto [end, error] = std::from_chars(text.begin(), text.end(), number);
    return error == std::errc{} && end == text.end() && number >= least && number <= most;
}

std::optional<Request> parse(const std::vector<std::string_view>& arguments)
{
    Request request;
    for (auto argument = arguments.begin(); argument != arguments.end(); ++argument) {
        // Row names are looked up first and kept in the order given, so a row named twice runs
        // twice.
        if (const auto row = std::ranges::find(rows, *argument, &Row::name); row != rows.end())
            request.rows.push_back(*row);
        else if (*argument == "--seconds" && ++argument != arguments.end() &&
                 parse_number(*argument, 1, 3600, request.settings.seconds))
            continue;
        else if (*argument == "--captures" && ++argument != arguments.end() &&
                 parse_number(*argument, 0, 8, request.settings.captures))
            continue;
        else
            return std::nullopt;
    }
    // Options alone still run everything: "--seconds 5" measures all the rows.
    if (request.rows.empty())
        request.rows.assign(rows.begin(), rows.end());
    return request;
}

// The child's whole life. It must not return, or the child would carry on with the parent's loop
// over the rows, so both paths end in exit().
[[noreturn]] void run_and_report(const Row& row, const Settings& settings, int pipe)
{
    try {
        // The row's own objects are gone by the time run() returns, so its clean-up comes before
        // the report, and an exception in it leaves the report unsent.
        const std::string text = to_text(row.run(settings));
        require_of_host(write(pipe, text.data(), text.size()) == std::ssize(text), "report");
        std::exit(EXIT_SUCCESS);
    } catch (const std::exception& error) {
        fmt::print(stderr, "{}: {}\n", row.name, error.what());
        std::exit(EXIT_FAILURE);
    }
}

/// In a process of its own, a row inherits no thread, memory or network from the one before. Empty when it
/// failed.
std::optional<Lines> run_apart(const Row& row, const Settings& settings)
{
    int ends[2];
    // Close-on-exec keeps the write end out of programs that a row starts. One that outlived the
    // row would otherwise hold the pipe open and the parent would wait for its end.
    require_of_host(pipe2(ends, O_CLOEXEC) == 0, "make a pipe");
    const platform::FileDescriptor report{ends[0]};
    // Output still buffered at the fork would be copied into the child and printed a second time
    // when it exits.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0)
        run_and_report(row, settings, ends[1]);
    // As long as the parent holds a write end itself, read() below never reports the end. Closed
    // before the check, so that a failed fork does not leave it open.
    close(ends[1]);
    require_of_host(child > 0, "start a process");

    std::string text;
    std::array<char, 4096> buffer;
    // Read to the end before waiting: a child with more text than the pipe holds blocks in write()
    // until someone reads, and would never exit.
    for (ssize_t size; (size = read(report.get(), buffer.data(), buffer.size())) > 0;)
        text.append(buffer.data(), static_cast<size_t>(size));
    int status = 0;
    waitpid(child, &status, 0);
    // Zero only for a child that exited with EXIT_SUCCESS. One killed by a signal counts as failed
    // as well, whatever it had written.
    return status == 0 ? std::optional{from_text(text)} : std::nullopt;
}

double load_average()
{
    double load = 0;
    getloadavg(&load, 1);
    return load;
}

/// A figure that is missed is no failure: it may be the machine's. A row without a figure is one.
int run(const Request& request)
{
    // Taken before the first row, as the rows themselves raise the load.
    const double load_before = load_average();
    Lines table;
    bool failed = false;
    for (const Row& row : request.rows) {
        // A row skipped for want of privilege gets its line in the table, but does not make the
        // run a failure.
        if (row.needs_root && !Veth::can_be_made()) {
            table.push_back({.measure = row.subject, .verdict = skipped_without_root});
            continue;
        }
        fmt::print(stderr, "measuring {}: {}\n", row.name, row.subject);
        const std::optional<Lines> lines = run_apart(row, request.settings);
        // A failed row still shows in the table, under its subject, and the rows after it run all
        // the same.
        for (const Line& line : lines.value_or(Lines{{.measure = row.subject, .verdict = "FAILED"}}))
            table.push_back(line);
        failed |= !lines;
    }

    fmt::print("\n{}, {} processors; load {:.1f} before and {:.1f} after\n\n",
               proc_entry("/proc/cpuinfo", "model name"), std::thread::hardware_concurrency(), load_before,
               load_average());
    print_table(table);
    return failed ? EXIT_FAILURE : EXIT_SUCCESS;
}

} // namespace
} // namespace kestrova::bench

int main(int argc, char** argv)
{
    namespace bench = kestrova::bench;
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    // Looked for before parsing, so --help wins wherever it stands, even beside arguments that are
    // wrong.
    if (std::ranges::count(arguments, "--help") != 0) {
        bench::print_usage(stdout);
        return EXIT_SUCCESS;
    }
    const std::optional<bench::Request> request = bench::parse(arguments);
    if (!request) {
        bench::print_usage(stderr);
        // Differs from EXIT_FAILURE, so a script can tell a wrong command line from a row that
        // failed.
        return 2;
    }
    return bench::run(*request);
}
