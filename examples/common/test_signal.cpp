/*
 * Computes a test picture or a tone from a chunk's number alone, and turns packed pixels back into
 * RGB. test_signal chooses by format: video gets a TestPicture, whose constructor paints three
 * reusable rows once, and audio gets a lambda around write_tone. For each row of a chunk the
 * picture works out the frame and the height within it, copies a prepared row or a plain ground,
 * and paints spans over that. Nothing is remembered between calls, so chunks may be made in any
 * order, or twice, with equal bytes. colour and to_rgb undo each other but for rounding, so they
 * must keep the same constants and bit positions.
 */
#include "test_signal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string_view>

namespace example {
namespace {

constexpr double full_turn = 2 * std::numbers::pi;

/// BT.709, in its narrow range of 10 bits.
constexpr double red_share = 0.2126;
constexpr double blue_share = 0.0722;
// Taken as the remainder so that the shares add up to one: equal red, green and blue then give
// that same value as luma, and no chroma.
constexpr double green_share = 1 - red_share - blue_share;
constexpr double black_level = 64;
constexpr double luma_range = 876;
constexpr double chroma_zero = 512;
constexpr double chroma_range = 896;

/// Two pixels: Cb, Y, Cr, Y. The picture is drawn in these, so its columns are two pixels wide.
using Group = std::array<uint8_t, group_size>;

// Takes red, green and blue from 0 to 1. Both pixels get the same luma, and the four 10-bit
// samples fill 40 bits, sent highest byte first. White at 0.75 has luma 64 + 876 * 0.75 = 721 and
// both chromas at 512; pure blue brings Cb to 512 + 448 = 960.
Group colour(double red, double green, double blue)
{
    const double luma = red_share * red + green_share * green + blue_share * blue;
    const uint64_t y = std::lround(black_level + luma_range * luma);
    const uint64_t cb = std::lround(chroma_zero + chroma_range * (blue - luma) / (2 * (1 - blue_share)));
    const uint64_t cr = std::lround(chroma_zero + chroma_range * (red - luma) / (2 * (1 - red_share)));
    const uint64_t bits = cb << 30 | y << 20 | cr << 10 | y;
    return {uint8_t(bits >> 32), uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)};
}

/// Five dots by seven, a byte to a line.
constexpr std::string_view letters = "0123456789KESTROVA ";
// In the order of `letters`, with the top line in the highest of seven bytes and the leftmost dot
// in bit 0x10. A character added to one table needs its place in the other, since draw_caption
// uses the position found there as an index unchecked.
constexpr uint64_t glyphs[] = {0x0E11131519110E,
                               0x040C040404040E,
                               0x0E11010204081F,
                               0x1F02040201110E,
                               0x02060A121F0202,
                               0x1F101E0101110E,
                               0x0608101E11110E,
                               0x1F010204080808,
                               0x0E11110E11110E,
                               0x0E11110F01020C,
                               0x11121418141211,
                               0x1F10101E10101F,
                               0x0F10100E01011E,
                               0x1F040404040404,
                               0x1E11111E141211,
                               0x0E11111111110E,
                               0x11111111110A04,
                               0x0E11111F111111,
                               0};

class TestPicture {
public:
    explicit TestPicture(const Format& format) : format_{format}, columns_{format.width / group_pixels}
    {
        // The waves run one full period across the row, so its two ends meet and copy_rotated can
        // turn it by any amount without a seam.
        for (uint32_t column = 0; column < columns_; ++column) {
            // White, yellow, cyan, green, magenta, red and blue count down in the bits of G, R and B.
            const uint32_t bar = 7 - column * 7 / columns_;
            bars_.push_back(colour(bar & 2 ? 0.75 : 0, bar & 4 ? 0.75 : 0, bar & 1 ? 0.75 : 0));
            const auto wave = [&](double shift) {
                return 0.5 + 0.5 * std::cos(full_turn * (double(column) / columns_ - shift));
            };
            hues_.push_back(colour(wave(0), wave(1.0 / 3), wave(2.0 / 3)));
            greys_.push_back(colour(wave(0), wave(0), wave(0)));
        }
    }

    void operator()(uint64_t chunk, std::span<uint8_t> payloads) const
    {
        const size_t rows = payloads.size() / format_.row_size();
        for (size_t i = 0; i < rows; ++i) {
            // Rows are numbered through the whole stream, which holds only if every chunk has
            // equally many. With 4 rows to a chunk and a height of 1080, chunk 270 starts at row
            // 1080: frame 1, y = 0.
            const uint64_t row = chunk * rows + i;
            draw_row(row / format_.height, double(row % format_.height) / format_.height,
                     &payloads[i * format_.row_size()]);
        }
    }

private:
    /// Places and lengths are fractions of the picture's height or width.
    void draw_row(uint64_t frame, double y, uint8_t* row) const
    {
        const auto shift = static_cast<uint32_t>(frame * 3 % columns_);
        if (y < 0.62) {
            copy_rotated(bars_, 0, row);
            draw_ball(frame, y, row);
        } else if (y < 0.70) {
            copy_rotated(hues_, shift, row);
        } else if (y < 0.78) {
            // Turning by the complement makes the greys move right while the hues move left, both
            // by three columns a frame. At shift 0 this passes columns_ itself, which leaves an
            // empty tail and copies the whole row from its start.
            copy_rotated(greys_, columns_ - shift, row);
        } else {
            fill(0, 1, dark_, row);
            draw_caption(frame, (y - 0.838) / 0.105, row);
        }
    }

    void draw_ball(uint64_t frame, double y, uint8_t* row) const
    {
        // Goes from 1 to 0 and back in 400 frames, so the ball starts at the right, is at the left
        // in frame 200, and returns.
        const double across = std::abs(double(frame % 400) / 200 - 1);
        const double phase = double(frame % 70) / 35 - 1;
        const double centre_x = 0.07 + 0.86 * across;
        // A parabola of 70 frames: the centre is at 0.51 in frame 0 and at 0.13 in frame 35. With
        // the outer radius of 0.11 the lowest edge is 0.62, just where the bars end, so the ball
        // is never cut off.
        const double centre_y = 0.13 + 0.38 * phase * phase;
        // The dark disc goes first, and the smaller light one over it leaves a rim.
        for (const auto& [radius, paint] : {std::pair{0.11, dark_}, std::pair{0.095, light_}}) {
            const double squared = radius * radius - (y - centre_y) * (y - centre_y);
            // Radii are fractions of the height, so the half width is rescaled to a fraction of
            // the width to keep the ball round. A row that misses the disc gets zero, and fill
            // then paints nothing.
            const double half = squared > 0 ? std::sqrt(squared) * format_.height / format_.width : 0;
            fill(centre_x - half, centre_x + half, paint, row);
        }
    }

    /// `y` is a fraction of the letters' height.
    void draw_caption(uint64_t frame, double y, uint8_t* row) const
    {
        if (y < 0 || y >= 1)
            return;
        constexpr double dot = 1.0 / 120;
        const int line = 6 - static_cast<int>(y * 7);
        // Adding a million and dropping the first digit keeps the leading zeros: frame 42 gives
        // 1000042, then 000042. The text stays 18 characters long.
        const std::string text = "KESTROVA    " + std::to_string(1'000'000 + frame % 1'000'000).substr(1);
        for (size_t i = 0; i < text.size(); ++i) {
            const uint64_t dots = glyphs[letters.find(text[i])] >> (8 * line);
            for (size_t x = 0; x < 5; ++x) {
                // Each character takes six dots, the last one blank. The 18 characters span 107
                // dots, so starting at 6.5 of 120 centres them.
                if (const double left = 6.5 + double(6 * i + x); dots & (0x10 >> x))
                    fill(left * dot, (left + 1) * dot, light_, row);
            }
        }
    }

    void fill(double left, double right, const Group& paint, uint8_t* row) const
    {
        // Clamping keeps the writes inside the row. Spans that share an edge round it alike, so
        // neighbouring dots meet with neither gap nor overlap.
        const auto column = [&](double x) { return std::lround(std::clamp(x, 0.0, 1.0) * columns_); };
        for (long at = column(left), end = column(right); at < end; ++at)
            std::memcpy(row + at * group_size, paint.data(), group_size);
    }

    static void copy_rotated(const std::vector<Group>& groups, uint32_t shift, uint8_t* row)
    {
        const size_t tail_size = (groups.size() - shift) * group_size;
        std::memcpy(row, groups.data() + shift, tail_size);
        std::memcpy(row + tail_size, groups.data(), size_t{shift} * group_size);
    }

    const Format& format_;
    uint32_t columns_;
    std::vector<Group> bars_, hues_, greys_;
    Group dark_ = colour(0.06, 0.07, 0.10);
    Group light_ = colour(1, 1, 1);
};

// Samples are interleaved by channel, so a chunk must hold a whole number of instants for `i` to
// give the channel.
void write_tone(const Format& format, uint64_t chunk, std::span<uint8_t> payloads)
{
    constexpr uint64_t pitch_hz = 440;
    constexpr double level = 0.125 * (1 << 23); // -18 dBFS
    const size_t count = payloads.size() / sample_size;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t instant = (chunk * count + i) / format.channels;
        // The phase is kept in whole units of 1/clock_rate of a turn, so it does not lose
        // precision as the stream grows long. At 48000 Hz, instant 110 of the first channel gives
        // 48400, which wraps to 400.
        const uint64_t phase = instant * pitch_hz * (1 + i % format.channels) % format.clock_rate;
        const long sample = std::lround(level * std::sin(full_turn * double(phase) / format.clock_rate));
        // Highest byte first. The cast keeps the low eight bits of each shift, so a negative
        // sample goes out in two's complement.
        for (size_t byte = 0; byte < sample_size; ++byte)
            payloads[i * sample_size + byte] = static_cast<uint8_t>(sample >> (16 - 8 * byte));
    }
}

} // namespace

Source test_signal(const Format& format)
{
    if (format.is_video())
        return TestPicture{format};
    return [&format](uint64_t chunk, std::span<uint8_t> payloads) { write_tone(format, chunk, payloads); };
}

std::vector<uint8_t> to_rgb(Bytes picture)
{
    std::vector<uint8_t> rgb;
    // Bytes at the end that do not make up a whole group are dropped. Each group yields six bytes,
    // two pixels that share one Cb and Cr.
    for (size_t at = 0; at + group_size <= picture.size(); at += group_size) {
        uint64_t bits = 0;
        for (const uint8_t byte : picture.subspan(at, group_size))
            bits = bits << 8 | byte;
        const auto sample = [&](int shift) { return double(bits >> shift & 0x3FF); };
        for (const int luma_shift : {20, 0}) {
            const double luma = (sample(luma_shift) - black_level) / luma_range;
            const double red = luma + (sample(10) - chroma_zero) / chroma_range * 2 * (1 - red_share);
            const double blue = luma + (sample(30) - chroma_zero) / chroma_range * 2 * (1 - blue_share);
            // Solves the luma sum of colour() for green, so red and blue must be found first.
            const double green = (luma - red_share * red - blue_share * blue) / green_share;
            // Samples can stand for colours outside the RGB range; without the clamp the cast to a
            // byte would go wrong.
            for (const double value : {red, green, blue})
                rgb.push_back(static_cast<uint8_t>(std::lround(255 * std::clamp(value, 0.0, 1.0))));
        }
    }
    return rgb;
}

} // namespace example
