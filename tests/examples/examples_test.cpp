#include <gmock/gmock.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova::test {
namespace {

using testing::HasSubstr;

struct Outcome {
    int exit_code;
    /// The standard output and error streams together.
    std::string said;
};

/// Runs the command line through the shell, without NIBX_INTERFACES unless the line sets it.
Outcome run(const std::string& line)
{
    const std::string command = "env -u NIBX_INTERFACES " + line + " 2>&1";
    std::FILE* output = popen(command.c_str(), "r");
    if (!output)
        return {-1, "could not start: " + command};
    Outcome result{};
    std::array<char, 4096> buffer;
    for (size_t read; (read = std::fread(buffer.data(), 1, buffer.size(), output)) != 0;)
        result.said.append(buffer.data(), read);
    const int status = pclose(output);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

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

private:
    std::filesystem::path folder_ = std::filesystem::temp_directory_path() /
                                    ("kestrova_examples_" + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
};

const std::string send = KESTROVA_SEND;
const std::string receive = KESTROVA_RECEIVE;
const std::string sdps = EXAMPLE_SDPS;
#ifdef KESTROVA_DEMO
const std::string demo = KESTROVA_DEMO;
#else
const std::string demo;
#endif

TEST_F(Examples, NameTheVariableThatAnAddressOfNoInterfaceNeeds)
{
    const std::string audio =
        "v=0\no=- 2 1 IN IP4 198.51.100.1\ns=Tone\nt=0 0\nm=audio 50030 RTP/AVP 97\n"
        "c=IN IP4 239.21.10.30/16\na=source-filter: incl IN IP4 239.21.10.30 198.51.100.1\n"
        "a=rtpmap:97 L24/48000/2\na=ptime:1\n";
    for (const std::string& line :
         {receive + " --seconds 1 198.51.100.2 239.21.10.20 50020",
          send + " --seconds 1 " + file("a.sdp", audio),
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
    const Outcome result = run(send + " --seconds 0.05 " + sdps + "/video_duplicate.sdp");
    EXPECT_EQ(result.exit_code, 0) << result.said;
    const std::string note =
        "note: sending on 127.0.0.1, the adapter's in-process wire: no other process can receive it\n";
    EXPECT_THAT(result.said, testing::StartsWith(note));
    EXPECT_EQ(result.said.find(note, 1), std::string::npos) << result.said;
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

} // namespace
} // namespace kestrova::test
