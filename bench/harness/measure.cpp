#include "bench/harness/measure.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace kestrova::bench {

void require(bool holds, const char* otherwise)
{
    if (!holds)
        throw std::runtime_error{otherwise};
}

void require_of_host(bool succeeded, const char* action)
{
    if (!succeeded)
        throw std::system_error{errno, std::generic_category(), std::string{"cannot "} + action};
}

double quantile(std::vector<double> samples, double share)
{
    require(!samples.empty(), "there is no sample");
    std::sort(samples.begin(), samples.end());
    return samples[static_cast<size_t>(share * double(samples.size() - 1) + 0.5)];
}

std::vector<double> median_of_rounds(size_t rounds, const std::vector<Contender>& contenders)
{
    for (const Contender& contender : contenders)
        contender();

    std::vector<std::vector<double>> samples(contenders.size());
    for (size_t round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < contenders.size(); ++i)
            samples[i].push_back(contenders[i]());
    }
    std::vector<double> medians;
    for (const std::vector<double>& of_one : samples)
        medians.push_back(quantile(of_one, 0.5));
    return medians;
}

void nap()
{
    std::this_thread::sleep_for(std::chrono::microseconds{500});
}

std::string proc_entry(const char* path, const std::string& key)
{
    std::ifstream file{path};
    for (std::string line; std::getline(file, line);) {
        const size_t start = line.find_first_not_of(' ');
        if (start != std::string::npos && line.compare(start, key.size(), key) == 0)
            return line.substr(std::min(line.find_first_not_of(" \t:", start + key.size()), line.size()));
    }
    return {};
}

} // namespace kestrova::bench
