// The dispatcher on arbitrary payloads. Input: a command name, a newline, then the payload: JSON
// when the rest reads as JSON, otherwise the raw bytes of a bytes body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "subject.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    auto nl = in.find('\n');
    std::string name(in.substr(0, nl));
    std::string_view rest = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);

    moriv::Json json = moriv::Json::parse(rest.begin(), rest.end(), nullptr, false);
    moriv::Payload payload;
    if (json.is_discarded()) payload = moriv::Bytes(rest.begin(), rest.end());
    else payload = std::move(json);

    if (auto answer = moriv::fuzz::check_call(name, payload)) moriv::fuzz::check_reply_serialises(*answer);
    return 0;
}
