#include "programs.h"
#include "support/linux/network_namespace.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kestrova::test {
namespace {

using testing::HasSubstr;

/// A program that runs beside the test, with its standard input on /dev/null, its standard output and error
/// streams in one pipe, the stop signals at their defaults and no NIBX_INTERFACES. Every wait is bounded, and
/// a program that is still running at the end is killed. `environment` adds "NAME=value" words.
class Child {
public:
    explicit Child(std::vector<std::string> arguments, std::vector<std::string> environment = {})
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error{std::string{"no pipe: "} + std::strerror(errno)};
        // With a standard stream closed, the pipe would have its number, which the child's streams take.
        output_ = fcntl(ends[0], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int input = fcntl(ends[1], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(ends[0]);
        close(ends[1]);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, input, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, input, STDERR_FILENO);
        // A shell starts its background jobs with SIGINT ignored, and so would the test's own runner.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t signals;
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes, &signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        posix_spawnattr_setsigdefault(&attributes, &signals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (char** variable = environ; *variable; ++variable) {
            if (!std::string_view{*variable}.starts_with("NIBX_INTERFACES="))
                envp.push_back(*variable);
        }
        for (std::string& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        const int error = posix_spawn(&id_, argv[0], &actions, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(input);
        if (error != 0)
            throw std::runtime_error{"could not start " + arguments[0] + ": " + std::strerror(error)};
    }

    ~Child()
    {
        if (id_ > 0) {
            kill(id_, SIGKILL);
            waitpid(id_, nullptr, 0);
        }
        close(output_);
    }

    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    /// False if the program ended its output, or the time ran out, before it said `text`.
    bool wait_for(const std::string& text, std::chrono::seconds most)
    {
        const auto deadline = std::chrono::steady_clock::now() + most;
        while (said_.find(text) == std::string::npos) {
            if (!read_some(deadline))
                return false;
        }
        return true;
    }

    void send(int signal) const { kill(id_, signal); }

    /// The exit status; -1 if a signal ended the program, or if it was still running when the time ran out.
    int wait_for_exit(std::chrono::seconds most)
    {
        const auto deadline = std::chrono::steady_clock::now() + most;
        while (read_some(deadline))
            continue;
        int status = 0;
        while (waitpid(id_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline)
                return -1;
            usleep(10'000);
        }
        id_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    /// The standard output and error streams together, so far.
    const std::string& said() const { return said_; }

private:
    /// False at the end of the output, or at the deadline.
    bool read_some(std::chrono::steady_clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{.fd = output_, .events = POLLIN};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            return false;
        std::array<char, 4096> buffer;
        const ssize_t length = read(output_, buffer.data(), buffer.size());
        if (length <= 0)
            return false;
        said_.append(buffer.data(), static_cast<size_t>(length));
        return true;
    }

    pid_t id_ = 0;
    int output_ = -1;
    std::string said_;
};

/// A folder of files that the programs are given, made for each test.
class Examples : public testing::Test {
protected:
    Examples() { std::filesystem::create_directories(folder_); }
    ~Examples() override { std::filesystem::remove_all(folder_); }

    std::string file(const std::string& name, const std::string& content)
    {
        const std::string path = folder_ / name;
        std::ofstream{path, std::ios::binary} << content;
        return path;
    }

    std::string folder() const { return folder_; }

    /// The names of the files in the folder, in order.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator{folder_})
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    /// 1080p at 240,000 frames a second: 0.125 s of it, which the sender holds, take 158 GB of packets.
    std::string video_that_no_host_holds()
    {
        return file("fast.sdp", example_sdp("video.sdp", {{"exactframerate=60;", "exactframerate=240000;"}}));
    }

private:
    std::filesystem::path folder_ = std::filesystem::temp_directory_path() /
                                    ("kestrova_examples_" + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
};

/// tx0 at 198.51.100.1 and rx0 at 198.51.100.2, the two ends of a veth pair in the test's own namespace.
testing::AssertionResult add_wire(const NetworkNamespace& network)
{
    if (network.add_veth_pair("tx0", "rx0") && network.ip("address add 198.51.100.1/24 dev tx0") &&
        network.ip("address add 198.51.100.2/24 dev rx0"))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "could not join tx0 and rx0";
}

/// Long enough for a loaded machine to start a program and have it say something.
constexpr std::chrono::seconds patience{120};

#if defined(__SANITIZE_THREAD__)
constexpr bool can_bound_memory = false;
#else
constexpr bool can_bound_memory = true;
#endif

/// Runs the command line through the shell with its memory bounded, so that a stream that grew where it ought
/// to be refused fails at once and does not take the machine's. An address sanitizer reserves more address
/// space than any such bound, but can bound what is resident itself; the thread sanitizer can do neither.
Outcome run_bounded(const std::string& line)
{
#if defined(__SANITIZE_ADDRESS__)
    const std::string bounded = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=1000 ";
#else
    const std::string bounded = "ulimit -v 4000000 && exec ";
#endif
    return in_shell(bounded + line);
}

TEST_F(Examples, NameTheVariableThatAnAddressOfNoInterfaceNeeds)
{
    const auto audio = [](const std::string& filter) {
        return "v=0\no=- 2 1 IN IP4 198.51.100.1\ns=Tone\nt=0 0\nm=audio 50030 RTP/AVP 97\n"
               "c=IN IP4 239.21.10.30/16\n" +
               filter + " IN IP4 239.21.10.30 198.51.100.1\na=rtpmap:97 L24/48000/2\na=ptime:1\n";
    };
    for (const std::string& line :
         {receive + " --seconds 1 198.51.100.2 239.21.10.20 50020",
          send + " --seconds 1 " + file("a.sdp", audio("a=source-filter: incl")),
          // The library reads the filter without the space too, and so the check must.
          send + " --seconds 1 " + file("b.sdp", audio("a=source-filter:incl")),
          "NIBX_INTERFACES=none0 " + receive + " --seconds 1 198.51.100.2 239.21.10.20 50020"}) {
        SCOPED_TRACE(line);
        const Outcome result = run(line);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_THAT(result.said, HasSubstr("no interface of the adapter has the address 198.51.100."));
        EXPECT_THAT(result.said, HasSubstr("in the environment variable NIBX_INTERFACES"));
    }
}

TEST_F(Examples, ReceiveSaysWhyItFailsWhenNothingCame)
{
    const Outcome result = run(receive + " --seconds 0.2 127.0.0.1 239.21.10.20 50020");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_THAT(result.said, HasSubstr("error: nothing came to 239.21.10.20:50020."));
    EXPECT_THAT(result.said, HasSubstr("A sender in another process on 127.0.0.1 never reaches this one"));
}

TEST_F(Examples, ReceiveNamesAPortInUseAndWhy)
{
    // Bound without allowing reuse, as most programs bind a port.
    const int holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(holder, reinterpret_cast<const sockaddr*>(&address), size), 0);
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));

    const Outcome result = run(receive + " --seconds 0.2 127.0.0.1 239.21.10.20 " + port);
    close(holder);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_THAT(result.said, HasSubstr("error: could not attach the flow: status 352 (KVX_ERR_PARAM_2: "));
    EXPECT_THAT(result.said, HasSubstr("). Binding a socket to port " + port +
                                       " of 127.0.0.1 fails: Address already in use\n"));
}

TEST_F(Examples, SendRefusesAnInputOfLessThanAFrame)
{
    const std::string short_file = file("short.raw", std::string(100, '\0'));
    const struct {
        std::string sdp;
        std::string said;
    } cases[] = {
        {"video.sdp",
         "short.raw holds 100 bytes, less than one picture of this SDP, which takes 5184000 bytes"},
        {"audio.sdp",
         "short.raw holds 100 bytes, less than one packet of audio of this SDP, which takes 288"},
    };
    for (const auto& [sdp, said] : cases) {
        SCOPED_TRACE(sdp);
        const Outcome result = run(send + " --input " + short_file + " " + sdps + "/" + sdp);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_THAT(result.said, HasSubstr(said));
    }

    // 1 ms of stereo L24 at 48 kHz.
    const Outcome one_packet =
        run(send + " --input " + file("one.raw", std::string(288, '\0')) + " " + sdps + "/audio.sdp");
    EXPECT_EQ(one_packet.exit_code, 0) << one_packet.said;
    // Whether that packet left in time depends on the machine, so the count of late frames is not asked.
    EXPECT_THAT(one_packet.said, HasSubstr("1 packets to 239.21.10.30:50030, "));
}

TEST_F(Examples, SendSaysWhenAFileIsNoSdp)
{
    const struct {
        std::string path;
        std::string said;
    } cases[] = {
        {folder(), "could not open " + folder() + ": it is a folder, not an SDP file"},
        {file("empty.sdp", ""), folder() + "/empty.sdp is not an SDP file: it is empty"},
        {file("notes.txt", "m=video\n"),
         folder() + "/notes.txt is not an SDP file: it does not begin with the line v=0"},
        {folder() + "/missing.sdp", "could not open " + folder() + "/missing.sdp: No such file or directory"},
        // Neither is read to its end, which /dev/zero does not have.
        {"/dev/zero", "/dev/zero is not an SDP file: it does not begin with the line v=0"},
        {file("long.sdp", "v=0\n" + std::string(64 * 1024, '\n')),
         folder() + "/long.sdp is not an SDP file: it holds more than 64 KiB"},
    };
    for (const auto& [path, said] : cases) {
        SCOPED_TRACE(path);
        const Outcome result = run(send + " " + path);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_THAT(result.said, HasSubstr("error: " + said));
    }
}

TEST_F(Examples, AWrongCommandLineIsNamedBeforeTheUsage)
{
    const struct {
        std::string line;
        std::string first_words;
        int exit_code;
        std::string also_said = "";
    } cases[] = {
        {send + " --second 3 x.sdp", "error: unknown option --second\n\nusage: kestrova_send ", 2},
        {receive + " --vidoe=1 127.0.0.1 239.21.10.20 50020", "error: unknown option --vidoe\n\nusage: ", 2},
        {send + " a.sdp b.sdp", "error: extra operand b.sdp\n\nusage: ", 2},
        {receive + " 127.0.0.1", "error: missing operand DESTINATION_ADDRESS\n\nusage: ", 2},
        {receive + " 127.0.0.1 239.21.10.20 5004abc",
         "error: not a port: 5004abc. PORT takes a number from 1 to 65535\n", 1},
        {send + " x.sdp --seconds", "error: the option --seconds needs a value\n\nusage: ", 2},
        {receive + " --video=yes 127.0.0.1 239.21.10.20 50020", "error: the option --video takes no value\n",
         2},
        {send + " -h", "usage: kestrova_send [OPTION...] FILE.sdp\n", 0},
        {receive + " --help", "usage: kestrova_receive [OPTION...] INTERFACE_ADDRESS", 0},
        // 100 ms of audio, a packet every millisecond.
        {send + " --seconds=0.1 " + sdps + "/audio.sdp", "", 0, "100 packets to 239.21.10.30:50030, "},
    };
    for (const auto& [line, first_words, exit_code, also_said] : cases) {
        SCOPED_TRACE(line);
        const Outcome result = run(line);
        EXPECT_EQ(result.exit_code, exit_code);
        EXPECT_THAT(result.said, testing::StartsWith(first_words));
        EXPECT_THAT(result.said, HasSubstr(also_said));
    }
}

TEST_F(Examples, SendSaysOnceThatTheInProcessWireReachesNoOtherProcess)
{
    std::stringstream audio;
    audio << std::ifstream{sdps + "/audio.sdp"}.rdbuf();
    const std::string unspaced =
        file("audio.sdp", std::regex_replace(audio.str(), std::regex{"a=source-filter: incl IN"},
                                             "a=source-filter:incl  IN"));
    for (const std::string& sdp : {sdps + "/video_duplicate.sdp", unspaced}) {
        SCOPED_TRACE(sdp);
        const Outcome result = run(send + " --seconds 0.05 " + sdp);
        EXPECT_EQ(result.exit_code, 0) << result.said;
        const std::string note =
            "note: sending on 127.0.0.1, the adapter's in-process wire: no other process can receive it\n";
        EXPECT_THAT(result.said, testing::StartsWith(note));
        EXPECT_EQ(result.said.find(note, 1), std::string::npos) << result.said;
    }
}

TEST_F(Examples, ANumberIsRefusedUnlessItIsPlainDecimalAndInRange)
{
    const std::string audio = sdps + "/audio.sdp";
    const std::string flow = " 127.0.0.1 239.21.10.20 ";
    const std::string seconds = "--seconds takes a number from 0 to 1000000000";
    const struct {
        std::string line;
        std::string said;
    } cases[] = {
        {send + " --dscp 1.5 " + audio, "not a code point: 1.5. --dscp takes a number from 0 to 63"},
        {send + " --dscp=64 " + audio, "not a code point: 64. --dscp takes a number from 0 to 63"},
        {send + " --dscp -1 " + audio, "not a code point: -1. --dscp takes a number from 0 to 63"},
        {send + " --dscp 0x10 " + audio, "not a code point: 0x10. --dscp takes a number from 0 to 63"},
        {send + " --ecn 0.5 " + audio, "not ECN bits: 0.5. --ecn takes a number from 0 to 3"},
        {send + " --ecn= " + audio, "not ECN bits: . --ecn takes a number from 0 to 3"},
        {send + " --ecn 1e0 " + audio, "not ECN bits: 1e0. --ecn takes a number from 0 to 3"},
        {receive + " --bytes 1.5" + flow + "50020",
         "not a count of bytes: 1.5. --bytes takes a number from 0 to 1000000000000000"},
        {receive + flow + "5004abc", "not a port: 5004abc. PORT takes a number from 1 to 65535"},
        {receive + flow + "5004.0", "not a port: 5004.0. PORT takes a number from 1 to 65535"},
        {receive + flow + "+5004", "not a port: +5004. PORT takes a number from 1 to 65535"},
        {receive + flow + "0", "not a port: 0. PORT takes a number from 1 to 65535"},
        {receive + flow + "65536", "not a port: 65536. PORT takes a number from 1 to 65535"},
        {receive + flow + "18446744073709551621",
         "not a port: 18446744073709551621. PORT takes a number from 1 to 65535"},
        {send + " --seconds 0x10 " + audio, "not a number of seconds: 0x10. " + seconds},
        {send + " --seconds=\\ 1 " + audio, "not a number of seconds:  1. " + seconds},
        {send + " --seconds 1e1 " + audio, "not a number of seconds: 1e1. " + seconds},
        {send + " --seconds -0.5 " + audio, "not a number of seconds: -0.5. " + seconds},
        {send + " --seconds . " + audio, "not a number of seconds: .. " + seconds},
        {receive + " --seconds=" + flow + "50020", "not a number of seconds: . " + seconds},
        {receive + " --seconds 1000000000.5" + flow + "50020",
         "not a number of seconds: 1000000000.5. " + seconds},
    };
    for (const auto& [line, said] : cases) {
        SCOPED_TRACE(line);
        const Outcome result = run(line);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.said, "error: " + said + "\n");
    }

    // The largest of each, and seconds with a fraction, with or without digits before or after the point; 0
    // seconds are one frame, a millisecond of this audio.
    const struct {
        std::string options;
        std::string said;
    } taken[] = {
        {"--dscp 63 --ecn 3 --seconds 0.01", "10 packets to 239.21.10.30:50030, "},
        {"--seconds .02", "20 packets to 239.21.10.30:50030, "},
        {"--seconds 0.", "1 packets to 239.21.10.30:50030, "},
    };
    for (const auto& [options, said] : taken) {
        SCOPED_TRACE(options);
        const Outcome sent = run(send + " " + options + " " + audio);
        EXPECT_EQ(sent.exit_code, 0) << sent.said;
        EXPECT_THAT(sent.said, HasSubstr(said));
    }
}

TEST_F(Examples, AStopSignalEndsAProgramWithItsSummaryAndTheSignalsStatus)
{
    const struct {
        std::vector<std::string> line;
        /// What the program says once it has started.
        std::string started;
        int signal;
        int exit_code;
        std::string summary;
    } cases[] = {
        {{send, "--seconds", "100", sdps + "/video.sdp"},
         "note: sending on 127.0.0.1",
         SIGINT,
         130,
         R"((\d+) packets to 239\.21\.10\.20:50020, \d+ late frames\n)"},
        {{send, "--seconds", "100", sdps + "/video.sdp"},
         "note: sending on 127.0.0.1",
         SIGTERM,
         143,
         R"((\d+) packets to 239\.21\.10\.20:50020, \d+ late frames\n)"},
        {{receive, "--seconds", "100", "127.0.0.1", "239.21.10.20", "50020"},
         "listening\n",
         SIGINT,
         130,
         R"(0 packets, 0 markers, 0 bytes of media; 0 missing, 0 out of order, 0 damaged\n)"},
        {{receive, "--seconds", "100", "--output", folder() + "/received.raw", "127.0.0.1", "239.21.10.20",
          "50020"},
         "listening\n",
         SIGTERM,
         143,
         R"(0 packets, 0 markers, 0 bytes of media; 0 missing, 0 out of order, 0 damaged\n)"},
    };
    for (const auto& [line, started, signal, exit_code, summary] : cases) {
        SCOPED_TRACE(line[0] + " and signal " + std::to_string(signal));
        Child child{line};
        ASSERT_TRUE(child.wait_for(started, patience)) << child.said();
        child.send(signal);
        EXPECT_EQ(child.wait_for_exit(patience), exit_code) << child.said();
        std::smatch match;
        ASSERT_TRUE(std::regex_search(child.said(), match, std::regex{summary})) << child.said();
        // The sender tells how much it sent: some, and less than the 25920000 packets of 100 s of 1080p60.
        if (match.size() > 1) {
            EXPECT_GT(std::stoull(match[1]), 0u);
            EXPECT_LT(std::stoull(match[1]), 25'920'000u);
        }
    }
    EXPECT_TRUE(std::filesystem::exists(folder() + "/received.raw"));
}

TEST_F(Examples, ADemoThatASignalStoppedLeavesAWholePicture)
{
    if (demo.empty())
        GTEST_SKIP() << "the demo is built with -DKESTROVA_BUILD_DEMO=ON";
    // It takes the place of an earlier one.
    const std::string picture = file("last.png", "an earlier picture");
    Child child{{demo, "--seconds", "10", "--picture", picture, sdps + "/video.sdp", sdps + "/audio.sdp"}};
    // A fifth of the frames have been checked.
    ASSERT_TRUE(child.wait_for("20%", patience)) << child.said();
    child.send(SIGINT);
    EXPECT_EQ(child.wait_for_exit(patience), 130) << child.said();
    EXPECT_THAT(child.said(), HasSubstr("\nStopped early. Every byte that came was as it was sent.\n"));
    EXPECT_THAT(child.said(), HasSubstr("\nThe last frame received is in " + picture + ".\n"));

    std::string header(24, '\0');
    std::ifstream{picture, std::ios::binary}.read(header.data(), std::ssize(header));
    // The PNG signature, then the IHDR chunk: 1920 by 1080.
    EXPECT_EQ(header, std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x07\x80\0\0\x04\x38", 24));
    EXPECT_THAT(files(), testing::ElementsAre("last.png"));
}

TEST_F(Examples, ARunThatFailsBeforeItHasAnythingToWriteLeavesTheFileAsItWas)
{
    struct Case {
        /// The file's path goes between the two.
        std::string line_before;
        std::string line_after;
        std::string said;
        bool is_bounded = false;
    };
    std::vector<Case> cases = {
        {receive + " --seconds 1 --output ", " 198.51.100.2 239.21.10.20 50020",
         "no interface of the adapter has the address 198.51.100.2"},
    };
    // A stream that no host holds, so the demo runs bounded.
    if (!demo.empty() && can_bound_memory)
        cases.push_back({demo + " --seconds 1 --picture ",
                         " " + video_that_no_host_holds() + " " + sdps + "/audio.sdp",
                         "error: could not create the output stream, which holds 30001 frames in 158.1 GB of "
                         "packets: status 25 (KVX_ERR_OUT_OF_MEMORY: ",
                         true});
    const std::string earlier = "what an earlier run wrote";
    for (const auto& [line_before, line_after, said, is_bounded] : cases) {
        // A file, none, or a link to none: the file that a write through the link would make.
        for (const std::string name : {"absent", "present", "link"}) {
            SCOPED_TRACE(line_before + name);
            const std::string path = folder() + "/" + name;
            if (name == "present")
                file(name, earlier);
            if (name == "link")
                std::filesystem::create_symlink("linked", path);
            const std::vector<std::string> before = files();
            const std::string line = line_before + path + line_after;
            const Outcome result = is_bounded ? run_bounded(line) : run(line);
            EXPECT_EQ(result.exit_code, 1);
            EXPECT_THAT(result.said, HasSubstr(said));
            // No file is made there, nor beside it.
            EXPECT_EQ(files(), before);
            if (name == "present") {
                EXPECT_EQ(read_file(path), earlier);
            }
            std::filesystem::remove(path);
        }
    }
}

TEST_F(Examples, AnOutputPathThatCannotBeWrittenFailsBeforeTheStreamStarts)
{
    struct Case {
        std::string line;
        std::string said;
        std::string not_said;
    };
    const std::string missing = folder() + "/missing";
    std::vector<Case> cases = {
        {receive + " --output " + missing + "/x.raw 127.0.0.1 239.21.10.20 50020",
         "error: could not create " + missing + "/x.raw: No such file or directory\n", "listening"},
    };
    if (!demo.empty())
        cases.push_back(
            {demo + " --picture " + missing + "/x.png " + sdps + "/video.sdp " + sdps + "/audio.sdp",
             "error: could not create " + missing + "/x.png: No such file or directory\n",
             "sending and receiving"});
    for (const auto& [line, said, not_said] : cases) {
        SCOPED_TRACE(line);
        const Outcome result = run(line);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_THAT(result.said, HasSubstr(said));
        EXPECT_THAT(result.said, testing::Not(HasSubstr(not_said)));
    }
}

TEST_F(Examples, ReceiveSaysWhenPacketsStoppedAndCountsAudioTakenForVideoAsDamaged)
{
    const NetworkNamespace network;
    if (!network.is_entered())
        GTEST_SKIP() << "needs the privilege to make a network namespace";
    ASSERT_TRUE(add_wire(network));
    std::stringstream audio;
    audio << std::ifstream{sdps + "/audio.sdp"}.rdbuf();
    const std::string sdp =
        file("audio.sdp", std::regex_replace(audio.str(), std::regex{"127\\.0\\.0\\.1"}, "198.51.100.1"));

    const struct {
        std::vector<std::string> options;
        std::string summary;
        std::string also_said;
    } cases[] = {
        // 100 packets of 288 bytes.
        {{},
         R"(\n100 packets, 0 markers, 28800 bytes of media; 0 missing, 0 out of order, 0 damaged\n)"
         R"(the last packet came \d+\.\d\d s after the first, and \d+\.\d\d s before the end\n)",
         ""},
        // The split takes headers where video's would end, and the audio has no row headers there.
        {{"--video", "--split"},
         R"(\n100 packets, 0 markers, 0 bytes of media; 0 missing, 0 out of order, 100 damaged\n)",
         "error: packets to 239.21.10.30:50030 were missing, out of order or damaged\n"},
    };
    for (const auto& [options, summary, also_said] : cases) {
        SCOPED_TRACE(testing::PrintToString(options));
        std::vector<std::string> line{receive, "--seconds", "1000"};
        line.insert(line.end(), options.begin(), options.end());
        line.insert(line.end(), {"198.51.100.2", "239.21.10.30", "50030"});
        Child receiver{line, {"NIBX_INTERFACES=rx0"}};
        ASSERT_TRUE(receiver.wait_for("listening\n", patience)) << receiver.said();
        const Outcome sent = run("NIBX_INTERFACES=tx0 " + send + " --seconds 0.1 " + sdp);
        ASSERT_EQ(sent.exit_code, 0) << sent.said;
        // The last packet left before the sender ended. Unless the receiver takes it more than 0.9 s after
        // that, it came this long before the receiver's end.
        std::this_thread::sleep_for(std::chrono::milliseconds{1000});
        receiver.send(SIGTERM);
        EXPECT_EQ(receiver.wait_for_exit(patience), 143) << receiver.said();
        EXPECT_TRUE(std::regex_search(receiver.said(), std::regex{summary})) << receiver.said();
        EXPECT_THAT(receiver.said(), HasSubstr(also_said));
    }
}

TEST_F(Examples, ReceiveCountsAPacketThatIsNotRtpVersion2AsDamaged)
{
    const NetworkNamespace network;
    if (!network.is_entered())
        GTEST_SKIP() << "needs the privilege to make a network namespace";
    ASSERT_TRUE(add_wire(network));
    // The host's own socket sends to the group through tx0, and the adapter receives on rx0.
    const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sender, 0);
    const in_addr interface {
        htonl(0xC633'6401)
    };
    ASSERT_EQ(setsockopt(sender, IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof interface), 0);
    const sockaddr_in group{
        .sin_family = AF_INET, .sin_port = htons(50030), .sin_addr = {htonl(0xEF15'0A1E)}};

    constexpr int packets = 1000;
    constexpr size_t media_size = 288;
    const struct {
        uint8_t first_byte;
        std::string summary;
        int exit_code;
    } cases[] = {
        {0x80, "1001 packets, 0 markers, 288288 bytes of media; 0 missing, 0 out of order, 0 damaged\n", 0},
        {0x00, "1001 packets, 0 markers, 288 bytes of media; 0 missing, 0 out of order, 1000 damaged\n", 1},
        {0x40, "1001 packets, 0 markers, 288 bytes of media; 0 missing, 0 out of order, 1000 damaged\n", 1},
        {0xC0, "1001 packets, 0 markers, 288 bytes of media; 0 missing, 0 out of order, 1000 damaged\n", 1},
    };
    for (const auto& [first_byte, summary, exit_code] : cases) {
        SCOPED_TRACE(testing::Message() << "first byte " << int{first_byte});
        // Ends once the media of the last packet, which is RTP version 2, has come.
        const uint64_t media_expected = first_byte == 0x80 ? (packets + 1) * media_size : media_size;
        Child receiver{{receive, "--seconds", "1000", "--bytes", std::to_string(media_expected),
                        "198.51.100.2", "239.21.10.30", "50030"},
                       {"NIBX_INTERFACES=rx0"}};
        ASSERT_TRUE(receiver.wait_for("listening\n", patience)) << receiver.said();
        std::vector<uint8_t> packet(12 + media_size);
        for (int i = 0; i <= packets; ++i) {
            packet[0] = i < packets ? first_byte : 0x80;
            packet[1] = 97;
            packet[2] = static_cast<uint8_t>(i >> 8);
            packet[3] = static_cast<uint8_t>(i);
            ASSERT_EQ(sendto(sender, packet.data(), packet.size(), 0,
                             reinterpret_cast<const sockaddr*>(&group), sizeof group),
                      std::ssize(packet));
            // The kernel drops what overflows the receiving side's backlog, however slow the machine is to
            // take it, so the packets go in small batches.
            if (i % 64 == 63)
                std::this_thread::sleep_for(std::chrono::milliseconds{2});
        }
        EXPECT_EQ(receiver.wait_for_exit(patience), exit_code) << receiver.said();
        EXPECT_THAT(receiver.said(), HasSubstr(summary));
    }
    close(sender);
}

TEST_F(Examples, SendRefusesAStreamThatTheHostCannotHoldBeforeItGrows)
{
    // This path has no threads of its own for the thread sanitizer to look at.
    if (!can_bound_memory)
        GTEST_SKIP() << "the thread sanitizer cannot bound the sender's memory";
    const Outcome result = run_bounded(send + " " + video_that_no_host_holds());
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_THAT(result.said, HasSubstr("a stream of 129604320 packet slots needs "));
    EXPECT_THAT(result.said,
                HasSubstr("error: could not create the output stream, which holds 30001 frames in "
                          "158.1 GB of packets: status 25 (KVX_ERR_OUT_OF_MEMORY: "));

    // The largest child that this process has waited for: the sender, unless a test before it in the same
    // process ran a larger one.
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    constexpr long most_kib = 300 * 1024;
    EXPECT_LT(children.ru_maxrss, most_kib);
}

} // namespace
} // namespace kestrova::test
