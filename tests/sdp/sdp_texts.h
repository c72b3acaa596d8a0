// Pieces of session descriptions, and a way to see what the parser prints.
#pragma once

#include "sdp/diagnostics.h"

#include <gmock/gmock.h>
#include <sstream>
#include <string>
#include <vector>

namespace kestrova::test {

inline const std::string head = "v=0\no=- 1 1 IN IP4 198.51.100.1\ns=Test\nt=0 0\n";

inline const std::string video_parameters =
    "sampling=YCbCr-4:2:2; width=1920; height=1080; exactframerate=30000/1001; "
    "depth=10; colorimetry=BT709; PM=2110BPM; SSN=ST2110-20:2017; TP=2110TPN";

inline std::string replaced(std::string text, std::string_view from, std::string_view to)
{
    return text.replace(text.find(from), from.size(), to);
}

using Lines = std::vector<std::string>;

/// The lines that `action` has the parser print. An error is given bare, a warning behind "warning - ".
template <typename Action>
Lines printed_by(Action action)
{
    sdp_quiet = false;
    testing::internal::CaptureStderr();
    action();
    std::istringstream printed{testing::internal::GetCapturedStderr()};

    Lines lines;
    for (std::string line; std::getline(printed, line);) {
        if (!line.empty())
            lines.push_back(replaced(
                line, line.starts_with("SDP parse error - ") ? "SDP parse error - " : "SDP parse ", ""));
    }
    return lines;
}

} // namespace kestrova::test
