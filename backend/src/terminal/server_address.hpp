#pragma once
// Where a development server says it listens, in the forms learners' servers print: the terminal's
// port detection and the preview's server start read addresses by this one rule.
#include <cstdint>
#include <string_view>
#include <vector>

namespace moriv {

// The ports (ASCII digits, any value) of the addresses of this machine in a text without escape
// sequences, left to right: localhost, 127.x.x.x, [::1], the any-addresses 0.0.0.0 and [::] that a
// server bound to every interface prints, and `host` alone or with a domain. The character before
// an address may not continue a name, so "llvm:3000" is not the host "vm".
std::vector<std::uint32_t> server_address_ports(std::string_view clean_text, std::string_view host);

// The same with this machine's host name.
std::vector<std::uint32_t> server_address_ports(std::string_view clean_text);

}  // namespace moriv
