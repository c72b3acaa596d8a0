// What each example needs before it gets to its streams: a command line, a started library, and errors.
#pragma once

#include <kestrova/kestrova.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace example {

/// "status 352 (KVX_ERR_PARAM_2: ...)": the number, its name and what it means.
std::string describe(kvx_status_t status);

/// Throws std::runtime_error unless `status` is KVX_OK.
void check(kvx_status_t status, const char* action);

/// Throws std::runtime_error, saying what to do, unless a port of the adapter has this address. The library
/// must be started.
void require_device(const std::string& ip);

sockaddr_in socket_address(const std::string& ip, uint16_t port = 0);

/// The whole text as a number from `least` to `most`, in decimal digits alone. Throws std::runtime_error for
/// anything else, a fraction, a sign or a space among them: "not a port: 5004abc. PORT takes a number from 1
/// to 65535", for `what` "a port" and `name` "PORT".
uint64_t whole_number(const std::string& text, const std::string& what, const std::string& name,
                      uint64_t least, uint64_t most);

/// Sets an environment variable, unless the user has. Give it a literal, "NAME=value".
void set_default_env(const char* assignment);

/// Gives the processor away for a moment, when no stream had work.
void nap();

/// The library is started while this exists. Unless the environment says otherwise, its log has only errors,
/// on the console, and no file: KESTROVA_LOG_LEVEL sets the level, and KESTROVA_LOG_FILE names a file.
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
    /// The option's value, which must be a number from 0 to `most` that may have a fraction, as seconds do:
    /// decimal digits, with a point before, among or after them ("1.5", ".5", "1."), and nothing else.
    /// Refused as whole() refuses.
    double number(const std::string& option, double otherwise, const std::string& what,
                  uint64_t most = 1'000'000'000) const;
    /// The option's value, which must be a whole number from 0 to `most` (see whole_number()). `what` the
    /// value is, as the refusal names it: "a code point".
    uint64_t whole(const std::string& option, uint64_t otherwise, const std::string& what,
                   uint64_t most) const;
};

/// An option's value follows it, as a word of its own or after "=": "--seconds 3" or "--seconds=3".
struct Syntax {
    const char* help;
    /// As the help names them.
    std::vector<std::string_view> operands;
    std::vector<std::string_view> options_with_value;
    std::vector<std::string_view> switches;
};

/// The whole of main(): answers --help and -h, and a wrong command line with what is wrong and then the help
/// (exit status 2), runs `program` and reports its exception (1). After a stop signal (see stop_signal.h) it
/// exits as a shell reports that signal: 128 and its number, 130 for SIGINT.
int run_program(int argc, char** argv, const Syntax& syntax, int (*program)(const CommandLine&));

} // namespace example
