// What each example needs before it gets to its streams: a command line, a started library, and errors.
#pragma once

#include <kestrova/kestrova.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace example {

/// Throws std::runtime_error unless `status` is KVX_OK.
void check(kvx_status_t status, const char* action);

sockaddr_in socket_address(const std::string& ip, uint16_t port = 0);

/// Sets an environment variable, unless the user has. Give it a literal, "NAME=value".
void set_default_env(const char* assignment);

/// Gives the processor away for a moment, when no stream had work.
void nap();

/// The library is started while this exists. It shows only its errors, unless the environment asks for
/// more.
class Library {
public:
    Library();
    ~Library() { kvx_cleanup(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

struct CommandLine {
    std::vector<std::string> operands;
    /// A switch has the empty value.
    std::map<std::string, std::string> options;

    bool has(const std::string& option) const { return options.contains(option); }
    /// The option's value, which must be from 0 to `most`.
    double number(const std::string& option, double otherwise, double most = 1e9) const;
};

struct Syntax {
    const char* help;
    size_t operand_count;
    std::vector<std::string_view> options_with_value;
    std::vector<std::string_view> switches;
};

/// The whole of main(): answers --help and a wrong command line, runs `program` and reports its exception.
int run_program(int argc, char** argv, const Syntax& syntax, int (*program)(const CommandLine&));

} // namespace example
