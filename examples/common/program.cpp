#include "program.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <thread>

namespace example {
namespace {

std::optional<CommandLine> parse(int argc, char** argv, const Syntax& syntax)
{
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const auto is_in = [&](const auto& names) {
            return std::count(names.begin(), names.end(), word) != 0;
        };
        if (!word.starts_with("-"))
            line.operands.push_back(word);
        else if (is_in(syntax.switches))
            line.options[word].clear();
        else if (is_in(syntax.options_with_value) && i + 1 < argc)
            line.options[word] = argv[++i];
        else
            return std::nullopt;
    }
    return line.operands.size() == syntax.operand_count ? std::optional{line} : std::nullopt;
}

} // namespace

void check(kvx_status_t status, const char* action)
{
    if (status != KVX_OK)
        throw std::runtime_error{std::string{"could not "} + action + ": status " + std::to_string(status)};
}

sockaddr_in socket_address(const std::string& ip, uint16_t port)
{
    sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(port)};
    if (inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1)
        throw std::runtime_error{"not an IPv4 address: " + ip};
    return address;
}

void set_default_env(const char* assignment)
{
    const std::string text = assignment;
    if (!std::getenv(text.substr(0, text.find('=')).c_str()))
        putenv(const_cast<char*>(assignment));
}

void nap()
{
    std::this_thread::sleep_for(std::chrono::milliseconds{1});
}

Library::Library()
{
    set_default_env("KESTROVA_LOG_LEVEL=4");
    if (!std::getenv("KESTROVA_LOG_FILE"))
        set_default_env("KESTROVA_DISABLE_FILE_LOG=1");
    const kvx_init_config config{};
    check(kvx_init(&config), "start the library");
}

double CommandLine::number(const std::string& option, double otherwise, double most) const
{
    if (!has(option))
        return otherwise;
    const std::string& text = options.at(option);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(value >= 0 && value <= most))
        throw std::runtime_error{option + " takes a number from 0 to " + std::to_string(uint64_t(most))};
    return value;
}

int run_program(int argc, char** argv, const Syntax& syntax, int (*program)(const CommandLine&))
{
    if (std::find(argv, argv + argc, std::string_view{"--help"}) != argv + argc) {
        std::fputs(syntax.help, stdout);
        return 0;
    }
    const std::optional<CommandLine> line = parse(argc, argv, syntax);
    if (!line) {
        std::fputs(syntax.help, stderr);
        return 2;
    }
    try {
        return program(*line);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 1;
    }
}

} // namespace example
