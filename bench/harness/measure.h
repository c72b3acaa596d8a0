// Taking figures on a machine that is never quite still.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrova::bench {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

/// Throws std::runtime_error: a row whose packets did not all arrive has no figure.
void require(bool holds, const char* otherwise);

/// The same for a system call, with its errno.
void require_of_host(bool succeeded, const char* action);

/// How often this thread has called the C library's allocator, from whatever code.
uint64_t allocations_so_far();

/// Adds up the time that some calls take, and what they allocate.
class Meter {
public:
    template <typename Work>
    void measure(Work&& work)
    {
        const uint64_t allocated_before = allocations_so_far();
        const Clock::time_point start = Clock::now();
        work();
        time_ += Clock::now() - start;
        allocations_ += allocations_so_far() - allocated_before;
    }

    double ns_for_each_of(uint64_t packets) const { return 1e9 * Seconds{time_}.count() / double(packets); }
    uint64_t allocations() const { return allocations_; }

private:
    Clock::duration time_{};
    uint64_t allocations_ = 0;
};

/// The value below which that share of the samples lies.
double quantile(std::vector<double> samples, double share);

/// Takes one sample of something.
using Contender = std::function<double()>;

/// Lets the contenders take turns, so that all meet the same machine, and gives the median of each. A first
/// round, which faults their memory in, does not count.
std::vector<double> median_of_rounds(size_t rounds, const std::vector<Contender>& contenders);

/// Waits a little, when there is nothing to do.
void nap();

/// Tells a wait that is never going to end from a slow one.
class Patience {
public:
    /// Throws once it has lasted for some seconds.
    void check(const char* otherwise) const { require(Clock::now() < end_, otherwise); }

private:
    Clock::time_point end_ = Clock::now() + std::chrono::seconds{20};
};

/// What follows the key and its colon in a file such as /proc/cpuinfo.
std::string proc_entry(const char* path, const std::string& key);

} // namespace kestrova::bench
