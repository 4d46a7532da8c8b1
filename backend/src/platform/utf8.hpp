#pragma once
// The one place that knows UTF-8: validation, lossy decoding (of byte streams too, keeping
// characters split between two reads whole), the Unicode white-space rules used to trim and split
// texts, and lower-casing.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace moriv::platform {

// Decodes a stream of byte chunks into valid UTF-8. An incomplete sequence at the end of a chunk
// (at most 3 bytes) is held back and completed by the next chunk; only bytes that can never form
// a character become U+FFFD, one per maximal invalid subpart.
class Utf8StreamDecoder {
public:
    std::string decode(std::string_view chunk);
    // The end of the stream: a sequence still held back becomes U+FFFD.
    std::string finish();
    std::size_t pending() const { return pending_.size(); }

private:
    std::string pending_;
};

// One-shot lossy decoding: an incomplete sequence at the end becomes U+FFFD too. The result is
// always valid UTF-8.
std::string decode_utf8_lossy(std::string_view bytes);
// Well-formed UTF-8: no over-long forms, surrogates, code points past U+10FFFF or cut sequences.
// Exactly the texts that decode_utf8_lossy leaves as they are.
bool is_valid_utf8(std::string_view bytes);

// Whether valid UTF-8 text holds a control character: C0 (tab and line ends included), DEL or C1.
bool has_control_character(std::string_view text);
// Text from another machine made fit to show: valid UTF-8 with every control character replaced
// by U+FFFD, so that it can neither break a line nor steer a terminal.
std::string printable_text(std::string_view bytes);

// White space as Unicode's White_Space property defines it (ASCII blanks, NEL, NBSP, the
// U+2000 block, line and paragraph separators, ideographic space...). Input must be valid UTF-8.
enum class Trim { Both, End };
std::string_view trim_unicode_whitespace(std::string_view text, Trim how = Trim::Both);
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

// The UTF-16 code units of valid UTF-8 text (one a character, two past U+FFFF): the length the
// page's strings have.
std::size_t utf16_length(std::string_view utf8);

// Lower-cases every character by its Unicode mapping. Input must be valid UTF-8.
std::string unicode_lower(std::string_view text);

}  // namespace moriv::platform
