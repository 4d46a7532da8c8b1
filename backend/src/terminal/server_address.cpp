/*
 * Finds the ports of this machine's own addresses in terminal text. Both overloads build one
 * regular expression from the fixed local spellings plus a host name, then let ports_by walk the
 * text and collect the number after each match. They differ in cost: the one taking a host
 * compiles its pattern on each call, the other keeps one for the life of the process.
 */
#include "terminal/server_address.hpp"

#include <re2/re2.h>

#include <cctype>
#include <string>

#include "platform/host_name.hpp"
#include "platform/number_text.hpp"

namespace moriv {

namespace {

std::string address_pattern(std::string_view host) {
    std::string names = "localhost|127(?:\\.\\d{1,3}){3}|0\\.0\\.0\\.0|\\[::1?\\]";
    std::string h(host);
    for (auto& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // An empty host would add an alternative that matches nothing at all, so " :3000" would count
    // as an address. QuoteMeta keeps the dots of a host name literal.
    if (!h.empty() && h != "localhost") names += "|" + RE2::QuoteMeta(h) + "(?:\\.[a-z0-9-]+)*";
    return "(?i)(?:^|[^a-z0-9.\\-])(?:https?://)?(?:" + names + "):(\\d{2,5})";
}

std::vector<std::uint32_t> ports_by(const RE2& re, std::string_view text) {
    std::vector<std::uint32_t> ports;
    // Most output names no port: only text with a colon before a digit runs the pattern.
    bool candidate = false;
    for (std::size_t i = 0; i + 1 < text.size() && !candidate; ++i)
        candidate = text[i] == ':' && text[i + 1] >= '0' && text[i + 1] <= '9';
    if (!candidate) return ports;
    re2::StringPiece rest(text.data(), text.size());
    std::string digits;
    // Each match is cut from the front of rest, so a port printed twice is returned twice.
    while (RE2::FindAndConsume(&rest, re, &digits)) {
        if (auto port = platform::parse_number<std::uint32_t>(digits)) ports.push_back(*port);
    }
    return ports;
}

}  // namespace

std::vector<std::uint32_t> server_address_ports(std::string_view clean_text, std::string_view host) {
    RE2 re(address_pattern(host));
    return ports_by(re, clean_text);
}

std::vector<std::uint32_t> server_address_ports(std::string_view clean_text) {
    // Compiled once, on first use from any thread, then shared read-only.
    static const RE2 re(address_pattern(platform::host_name()));
    return ports_by(re, clean_text);
}

}  // namespace moriv
