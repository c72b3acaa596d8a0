/*
 * Cuts tokens and numbers off the front of string views. The sdp_take functions shorten the
 * caller's view, while sdp_scanner keeps what is left in rest_ from one read to the next. Numbers
 * go through std::from_chars, which accepts no leading white space, plus sign or 0x, so helpers
 * take these off first. The sdp_whole functions refuse a text of which anything is left behind the
 * number.
 */
#include "sdp/text.h"

#include <charconv>

namespace kestrova {
namespace {

constexpr std::string_view white_space = " \t\n\v\f\r";

char to_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// True for a minus sign.
bool take_sign(std::string_view& text)
{
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+'))
        text.remove_prefix(1);
    return negative;
}

/// "0x" is a prefix only before a digit; otherwise it is the number 0 and a letter.
bool take_hex_prefix(std::string_view& text)
{
    constexpr std::string_view digits = "0123456789abcdef";
    // The length test comes first because text[2] is read below.
    if (text.size() < 3 || !sdp_starts_with_any_case(text, "0x") ||
        digits.find(to_lower(text[2])) == digits.npos)
        return false;
    text.remove_prefix(2);
    return true;
}

int take_base(std::string_view& text, sdp_radix radix)
{
    if (radix == sdp_radix::decimal)
        return 10;
    // The prefix is optional for hexadecimal. By prefix, "0x1F" is read in base 16 and "017" in
    // base 8, giving 15. The leading 0 stays in the text, so that a lone "0" still has a digit to
    // read.
    if (take_hex_prefix(text) || radix == sdp_radix::hexadecimal)
        return 16;
    return text.starts_with('0') ? 8 : 10;
}

} // namespace

std::string_view sdp_take_token(std::string_view& text, char separator)
{
    text = sdp_skip_leading(text, {&separator, 1});
    const std::string_view token = sdp_take_field(text, separator);
    // Separators behind the token go too, so the text is empty once its last token is taken: "a  b
    // " leaves "b ", then nothing.
    text = sdp_skip_leading(text, {&separator, 1});
    return token;
}

std::string_view sdp_take_field(std::string_view& text, char separator)
{
    const std::string_view field = text.substr(0, text.find(separator));
    // Without a separator the field is the whole text, and size + 1 would reach past its end. Two
    // separators in a row give an empty field, unlike in sdp_take_token.
    text.remove_prefix(std::min(field.size() + 1, text.size()));
    return field;
}

std::string_view sdp_skip_leading(std::string_view text, std::string_view characters)
{
    // When all characters are skipped the search gives npos, for which substr would throw; the
    // minimum makes the result empty.
    return text.substr(std::min(text.find_first_not_of(characters), text.size()));
}

bool sdp_starts_with_any_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char lower, char c) { return lower == to_lower(c); });
}

std::optional<int32_t> sdp_whole_decimal(std::string_view text)
{
    sdp_scanner scanner{text};
    const auto number = scanner.integer_after("");
    if (!number || !scanner.rest().empty())
        return std::nullopt;
    // 3000000000 becomes 2147483647.
    return number->saturated();
}

template <std::floating_point Real>
std::optional<Real> sdp_whole_real(std::string_view text)
{
    text = sdp_skip_leading(text, white_space);
    const bool negative = take_sign(text);
    // from_chars takes a minus sign itself, so without this test "+-1" and "--1" would pass as
    // numbers.
    if (text.starts_with('-'))
        return std::nullopt;
    // The hex format expects digits without the prefix: "0x1.8p1" is passed on as "1.8p1" and
    // gives 3.
    const auto format = take_hex_prefix(text) ? std::chars_format::hex : std::chars_format::general;

    Real value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, format);
    if (error == std::errc::invalid_argument || end != text.data() + text.size())
        return std::nullopt;
    // Tested after the end of the text, so "1e999x" is refused while "1e999" is NaN. from_chars
    // leaves value alone in this case, and returning it would give 0.
    if (error == std::errc::result_out_of_range)
        return std::numeric_limits<Real>::quiet_NaN();
    return negative ? -value : value;
}

// The template is defined only in this source, so other sources can link just these two types.
template std::optional<float> sdp_whole_real(std::string_view);
template std::optional<double> sdp_whole_real(std::string_view);

bool sdp_scanner::literal(std::string_view expected)
{
    if (!rest_.starts_with(expected))
        return false;
    rest_.remove_prefix(expected.size());
    return true;
}

std::string_view sdp_scanner::word_after(std::string_view expected)
{
    if (!literal(expected))
        return {};
    rest_ = sdp_skip_leading(rest_, white_space);
    const std::string_view word = rest_.substr(0, rest_.find_first_of(white_space));
    rest_.remove_prefix(word.size());
    return word;
}

std::optional<sdp_integer> sdp_scanner::integer_after(std::string_view expected, sdp_radix radix)
{
    if (!literal(expected))
        return std::nullopt;
    rest_ = sdp_skip_leading(rest_, white_space);
    sdp_integer number{.negative = take_sign(rest_)};
    const int base = take_base(rest_, radix);

    const auto [end, error] =
        std::from_chars(rest_.data(), rest_.data() + rest_.size(), number.magnitude, base);
    // The literal, white space and sign are already off rest_ here, so a failed read does not
    // restore the position.
    if (error == std::errc::invalid_argument)
        return std::nullopt;
    // The magnitude stays 0 in this case, so the flag must be looked at before it. The end still
    // lies behind the last digit, and scanning can go on from there.
    number.beyond_64_bits = error == std::errc::result_out_of_range;
    rest_.remove_prefix(static_cast<size_t>(end - rest_.data()));
    return number;
}

} // namespace kestrova
