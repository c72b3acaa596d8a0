// Tokens and numbers, read from views of the text: nothing is copied, and the locale plays no part. An empty
// view stands for a token that is absent.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace kestrova {

/// The first token of `text` is taken off it. A run of separators counts as one.
std::string_view sdp_take_token(std::string_view& text, char separator = ' ');

/// Takes what stands before the first `separator` off `text`, and the separator too.
std::string_view sdp_take_field(std::string_view& text, char separator);

std::string_view sdp_skip_leading(std::string_view text, std::string_view characters);

/// `prefix` is in lower case.
bool sdp_starts_with_any_case(std::string_view text, std::string_view prefix);

/// The whole text as a decimal number. It saturates: a b=TIAS line may well exceed 32 bits.
std::optional<int32_t> sdp_whole_decimal(std::string_view text);

/// The whole text as a float or a double; NaN for a number that the type cannot hold.
template <std::floating_point Real>
std::optional<Real> sdp_whole_real(std::string_view text);

/// An integer as it was written, however large.
struct sdp_integer {
    bool negative = false;
    bool beyond_64_bits = false;
    uint64_t magnitude = 0;

    /// None when it does not fit.
    template <std::unsigned_integral T>
    std::optional<T> as() const
    {
        if (beyond_64_bits || (negative && magnitude != 0) || magnitude > std::numeric_limits<T>::max())
            return std::nullopt;
        return static_cast<T>(magnitude);
    }

    int32_t saturated() const
    {
        const uint64_t limit = uint64_t{std::numeric_limits<int32_t>::max()} + (negative ? 1 : 0);
        const auto value = static_cast<int64_t>(beyond_64_bits ? limit : std::min(magnitude, limit));
        return static_cast<int32_t>(negative ? -value : value);
    }
};

enum class sdp_radix {
    decimal,
    hexadecimal,
    by_prefix, ///< As in C: 0x for hexadecimal, 0 for octal.
};

/// Reads a text from left to right, in the manner of scanf. Each read names the literal that must stand
/// before its value, and skips white space behind that literal.
class sdp_scanner {
public:
    explicit sdp_scanner(std::string_view text) : rest_{text} {}

    bool literal(std::string_view expected);
    std::string_view word_after(std::string_view expected);
    std::optional<sdp_integer> integer_after(std::string_view expected, sdp_radix radix = sdp_radix::decimal);

    std::string_view rest() const { return rest_; }

private:
    std::string_view rest_;
};

} // namespace kestrova
