/*
 * Carries an example program from its command line to its exit status. run_program() answers a
 * call for help, parses the words into a CommandLine, sets up the stop signals and only then calls
 * the program. The other functions serve that program: they start the library, check its statuses,
 * and turn text into numbers and addresses. They report a failure by throwing std::runtime_error
 * with a complete message, which run_program() prints, so a program needs no error handling of its
 * own to end with a clear line.
 */
#include "program.h"

#include "stop_signal.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <thread>

namespace example {
namespace {

bool is_in(const std::vector<std::string_view>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

/// What is wrong with the command line, or the empty string.
std::string parse(int argc, char** argv, const Syntax& syntax, CommandLine& line)
{
    // Options and operands may come in any order. A word that begins with a dash is taken for an
    // option, so a negative number cannot be an operand.
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (!word.starts_with("-")) {
            line.operands.emplace_back(word);
            continue;
        }
        // Only the first equals sign parts name and value, so a value may hold more of them.
        const size_t equals = word.find('=');
        const std::string name{word.substr(0, equals)};
        const bool has_value = equals != std::string_view::npos;
        if (is_in(syntax.switches, name)) {
            if (has_value)
                return "the option " + name + " takes no value";
            // Creates the entry with an empty value: for a switch, being there is what counts.
            line.options[name].clear();
        } else if (is_in(syntax.options_with_value, name)) {
            if (!has_value && i + 1 == argc)
                return "the option " + name + " needs a value";
            // Without an equals sign the next word is the value, whatever it begins with, and the
            // loop then skips it. When an option is repeated, the last value stands.
            line.options[name] = has_value ? word.substr(equals + 1) : argv[++i];
        } else {
            return "unknown option " + name;
        }
    }
    const size_t wanted = syntax.operands.size();
    if (line.operands.size() > wanted)
        return "extra operand " + line.operands[wanted];
    // The operands fill up in order, so their count is also the index of the first one missing.
    if (line.operands.size() < wanted)
        return "missing operand " + std::string{syntax.operands[line.operands.size()]};
    return {};
}

// Ends the parsing of a number with both the text and the range, such as "not a port: 70000.
// --port takes a number from 1 to 65535".
[[noreturn]] void refuse_number(const std::string& text, const std::string& what, const std::string& name,
                                uint64_t least, uint64_t most)
{
    throw std::runtime_error{"not " + what + ": " + text + ". " + name + " takes a number from " +
                             std::to_string(least) + " to " + std::to_string(most)};
}

/// The whole text as a number from 0 to `most`, in the same words as whole_number().
double decimal_number(const std::string& text, const std::string& what, const std::string& name,
                      uint64_t most)
{
    // strtod would take a sign, spaces before the number, an exponent, hexadecimal, "inf" and "nan" too.
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    const size_t point = text.find('.');
    // Takes out the first point and wants nothing but digits in the rest: "1.5" leaves "15" and
    // passes, "1.2.3" leaves "12.3" and fails, and a lone point leaves nothing and fails. ".5" and
    // "5." are accepted.
    const std::string digits =
        point == std::string::npos ? text : text.substr(0, point) + text.substr(point + 1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit))
        refuse_number(text, what, name, 0, most);
    // The examples never set a locale, so the point is the C locale's.
    const double number = std::strtod(text.c_str(), nullptr);
    // Digits beyond the range of a double come back from strtod as infinity, which is refused here
    // as well.
    if (number > double(most))
        refuse_number(text, what, name, 0, most);
    return number;
}

} // namespace

// The number always leads, so a status that the table lacks can still be looked up; it comes back
// without a name.
std::string describe(kvx_status_t status)
{
    struct Meaning {
        kvx_status_t status;
        const char* name;
        const char* text;
    };
    static constexpr Meaning meanings[] = {
        {KVX_OK, "KVX_OK", "success"},
        {KVX_ERR_INTERNAL, "KVX_ERR_INTERNAL", "an internal failure, whose cause is in the library's log"},
        {KVX_ERR_UNKNOWN_STREAM, "KVX_ERR_UNKNOWN_STREAM", "the stream is unknown, or takes no second flow"},
        {KVX_ERR_NO_FREE_CHUNK, "KVX_ERR_NO_FREE_CHUNK", "every chunk is in use"},
        {KVX_ERR_NO_CHUNK_TAKEN, "KVX_ERR_NO_CHUNK_TAKEN", "no chunk was taken"},
        {KVX_ERR_SEND_QUEUE_FULL, "KVX_ERR_SEND_QUEUE_FULL", "the send queue is full"},
        {KVX_ERR_OUT_OF_MEMORY, "KVX_ERR_OUT_OF_MEMORY", "out of memory, or no log file could be opened"},
        {KVX_ERR_NOT_STARTED, "KVX_ERR_NOT_STARTED", "the library is not started"},
        {KVX_ERR_DEVICE_NOT_FOUND, "KVX_ERR_DEVICE_NOT_FOUND", "no such device, or it is not supported"},
        {KVX_ERR_BUSY, "KVX_ERR_BUSY", "streams, chunks or a change are still pending"},
        {KVX_ERR_COMPLETION, "KVX_ERR_COMPLETION", "the adapter reported an error"},
        {KVX_ERR_NO_FLOW, "KVX_ERR_NO_FLOW", "the stream has no flow attached"},
        {KVX_ERR_STEERING, "KVX_ERR_STEERING", "the device's steering could not be made"},
        {KVX_ERR_COMPLETION_REJECTED, "KVX_ERR_COMPLETION_REJECTED", "the chunk ends at a damaged packet"},
        {KVX_ERR_NETWORK_HEADER, "KVX_ERR_NETWORK_HEADER", "the destination's MAC address was not resolved"},
        {KVX_ERR_MEMORY_REGISTRATION, "KVX_ERR_MEMORY_REGISTRATION", "memory could not be registered"},
        {KVX_ERR_SOCKET_STARTUP, "KVX_ERR_SOCKET_STARTUP", "the host's sockets did not start"},
        {KVX_ERR_NO_RESOURCE, "KVX_ERR_NO_RESOURCE", "no free stream slot, queue number or socket"},
        {KVX_ERR_NOT_SUPPORTED, "KVX_ERR_NOT_SUPPORTED", "not supported"},
        {KVX_ERR_PTP_NOT_READY, "KVX_ERR_PTP_NOT_READY", "the PTP clock could not be set up"},
        {KVX_ERR_NO_PTP_CLOCK, "KVX_ERR_NO_PTP_CLOCK", "the device has no real-time clock"},
        {KVX_ERR_NOT_GENERIC_STREAM, "KVX_ERR_NOT_GENERIC_STREAM", "not a generic stream"},
        {KVX_ERR_WRONG_STREAM_KIND, "KVX_ERR_WRONG_STREAM_KIND", "not for this kind of stream"},
        {KVX_ERR_INVALID_ARGUMENT, "KVX_ERR_INVALID_ARGUMENT", "an invalid argument"},
        {KVX_ERR_PARAM_1, "KVX_ERR_PARAM_1", "the first parameter, or its record, is invalid"},
        {KVX_ERR_PARAM_2, "KVX_ERR_PARAM_2", "the second parameter, or its record, is invalid"},
        {KVX_ERR_PARAM_3, "KVX_ERR_PARAM_3", "the third parameter, or its record, is invalid"},
        {KVX_ERR_PARAM_4, "KVX_ERR_PARAM_4", "the fourth parameter, or its record, is invalid"},
        {KVX_ERR_PARAM_5, "KVX_ERR_PARAM_5", "the fifth parameter, or its record, is invalid"},
        {KVX_ERR_PARAM_6, "KVX_ERR_PARAM_6", "the sixth parameter, or its record, is invalid"},
        {KVX_ERR_SIGNAL, "KVX_ERR_SIGNAL", "a console signal was received"},
    };
    const std::string number = "status " + std::to_string(status);
    for (const Meaning& meaning : meanings) {
        if (meaning.status == status)
            return number + " (" + meaning.name + ": " + meaning.text + ")";
    }
    return number;
}

// `action` completes "could not ...", as in "could not start the library: status ...".
void check(kvx_status_t status, const char* action)
{
    if (status != KVX_OK)
        throw std::runtime_error{std::string{"could not "} + action + ": " + describe(status)};
}

void require_device(const std::string& ip)
{
    const sockaddr_in address = socket_address(ip);
    // Only the status for the second parameter, the address, is taken to mean that no interface
    // has it. Any other failure passes here without a word, so returning does not prove that the
    // device works.
    kvn_device_iface device;
    if (kvn_retrieve_device_iface_v1(&device, &address) != KVX_ERR_PARAM_2)
        return;
    // Unset and empty are told apart in the message: an empty variable shows as a pair of quotes.
    const char* named = std::getenv("NIBX_INTERFACES");
    throw std::runtime_error{
        "no interface of the adapter has the address " + ip +
        ". Name the interface that has it in the "
        "environment variable NIBX_INTERFACES (now " +
        (named ? std::string{"\""} + named + "\"" : std::string{"unset"}) +
        "); opening it needs CAP_NET_RAW, and the adapter says on the standard error stream when it cannot. "
        "127.0.0.1 is always there, but it carries packets only within one process."};
}

// The port is given in the host's byte order and stored in the network's. inet_pton takes dotted
// decimal only, so a host name is refused.
sockaddr_in socket_address(const std::string& ip, uint16_t port)
{
    sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(port)};
    if (inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1)
        throw std::runtime_error{"not an IPv4 address: " + ip};
    return address;
}

uint64_t whole_number(const std::string& text, const std::string& what, const std::string& name,
                      uint64_t least, uint64_t most)
{
    // An unsigned number takes no sign, no space and no prefix of a base.
    uint64_t number = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    // Stopping before the end refuses trailing text such as "12x". A number too large for 64 bits
    // comes back as an error rather than wrapped, and an empty text is refused too.
    if (text.empty() || error != std::errc{} || stop != end || number < least || number > most)
        refuse_number(text, what, name, least, most);
    return number;
}

// POSIX putenv keeps the pointer rather than a copy, so the assignment must live as long as the
// program, as a string literal does. A variable that is set but empty counts as set and is left
// alone.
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
    // The defaults are in place before kvx_init runs, and whatever the user has set wins over
    // them.
    set_default_env("KESTROVA_LOG_LEVEL=4");
    // Naming a log file is a wish to have one, so the file log is turned off only when no name is
    // given.
    if (!std::getenv("KESTROVA_LOG_FILE"))
        set_default_env("KESTROVA_DISABLE_FILE_LOG=1");
    const kvx_init_config config{};
    check(kvx_init(&config), "start the library");
}

// `otherwise` is returned as it is, without a check against `most`. A value that was given but is
// malformed or too large throws, and does not fall back to it.
double CommandLine::number(const std::string& option, double otherwise, const std::string& what,
                           uint64_t most) const
{
    return has(option) ? decimal_number(options.at(option), what, option, most) : otherwise;
}

// As number(), but without a decimal point. Zero is always allowed, so a caller that needs at
// least one must check for itself.
uint64_t CommandLine::whole(const std::string& option, uint64_t otherwise, const std::string& what,
                            uint64_t most) const
{
    return has(option) ? whole_number(options.at(option), what, option, 0, most) : otherwise;
}

// Exit status 0 is for help, 2 for a faulty command line, 1 for a failure while running; otherwise
// it is the program's own, unless a stop signal came.
int run_program(int argc, char** argv, const Syntax& syntax, int (*program)(const CommandLine&))
{
    const auto asks_for_help = [](std::string_view word) { return word == "--help" || word == "-h"; };
    // Looked for before parsing, so that help is given even when the rest of the command line is
    // wrong or incomplete.
    if (std::any_of(argv + 1, argv + argc, asks_for_help)) {
        std::fputs(syntax.help, stdout);
        return 0;
    }
    CommandLine line;
    if (const std::string fault = parse(argc, argv, syntax, line); !fault.empty()) {
        std::fprintf(stderr, "error: %s\n\n", fault.c_str());
        std::fputs(syntax.help, stderr);
        return 2;
    }
    try {
        // Must come before the program starts the library, whose threads inherit the signal mask
        // from this one. It is inside the try because it throws when its thread cannot be started.
        note_stop_signals();
        const int status = program(line);
        // As a shell reports a program that the signal ended.
        constexpr int signalled = 128;
        // A signal overrides the status of a program that returned normally: SIGINT, which is 2,
        // gives 130, and SIGTERM, 15, gives 143. A program that throws after a signal still ends
        // with 1.
        return stop_signal() != 0 ? signalled + stop_signal() : status;
    } catch (const std::bad_alloc& error) {
        // The library answers its own shortages with a status; this is one of the program's own buffers.
        std::fprintf(stderr, "error: no memory for the program's own buffers (%s)\n", error.what());
        return 1;
    } catch (const std::exception& error) {
        // std::bad_alloc is a std::exception too, so its handler has to stay ahead of this one to
        // be reached.
        std::fprintf(stderr, "error: %s\n", error.what());
        return 1;
    }
}

} // namespace example
