/*
 * Builds the Content-Security-Policy text for the embedded pages and fits it to each page as it is
 * served. A base policy is assembled from the build settings and kept in one process-wide string,
 * which is rebuilt when the byte socket's origin is made known. For a page, the policy is split
 * into directives, the page's placeholders are replaced with fresh random numbers, and those
 * numbers and the script and style digests are added before the directives are joined again. Page
 * text and returned policy belong together, since the nonces in one must match the other.
 */
#include "shell/assets/page_policy.hpp"

#include <openssl/rand.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/number_text.hpp"
#include "platform/random.hpp"
#include "shell/assets/build_settings.hpp"

namespace moriv::assets {

namespace {

using Directive = std::pair<std::string, std::vector<std::string>>;
using Directives = std::vector<Directive>;  // first-appearance order

std::string_view trim(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

// Splits at ";" and then at blanks, skipping empty pieces, so doubled blanks and a trailing ";"
// leave no trace. Directives are kept in a vector, not a map, so that write_policy returns them in
// their order of first appearance. An empty policy gives an empty list.
Directives parse_policy(std::string_view policy) {
    Directives out;
    while (true) {
        auto semi = policy.find(';');
        std::string_view piece = trim(policy.substr(0, semi));
        std::vector<std::string> words;
        while (!piece.empty()) {
            auto sp = piece.find(' ');
            if (sp != 0) words.emplace_back(piece.substr(0, sp));
            if (sp == std::string_view::npos) break;
            piece.remove_prefix(sp + 1);
        }
        if (!words.empty()) {
            std::string name = std::move(words.front());
            words.erase(words.begin());
            auto it = std::find_if(out.begin(), out.end(), [&](const Directive& d) { return d.first == name; });
            if (it != out.end()) it->second = std::move(words);  // a directive named twice keeps the later list
            else out.emplace_back(std::move(name), std::move(words));
        }
        if (semi == std::string_view::npos) break;
        policy.remove_prefix(semi + 1);
    }
    return out;
}

// Gives every occurrence its own number and returns the numbers in page order. The placeholder
// must not be empty, because an empty one would match at every position and the loop would not
// end.
std::vector<std::uint64_t> replace_placeholders(std::string& page, std::string_view placeholder) {
    std::vector<std::uint64_t> nonces;
    std::size_t pos = 0;
    while ((pos = page.find(placeholder, pos)) != std::string::npos) {
        std::uint64_t n = random_nonce();
        std::string digits = std::to_string(n);
        page.replace(pos, placeholder.size(), digits);
        // Continues behind the inserted digits, whose length differs from the placeholder's, so
        // the new text is not searched again.
        pos += digits.size();
        nonces.push_back(n);
    }
    return nonces;
}

void add_sources(Directives& policy, std::string_view directive, const std::vector<std::uint64_t>& nonces,
                 const std::vector<std::string_view>& digests) {
    // Browsers ignore 'unsafe-inline' in a directive once it lists a nonce or a hash. Adding even
    // one source therefore changes which inline code may run, and a page with neither must keep
    // its directive untouched.
    if (nonces.empty() && digests.empty()) return;  // left exactly as configured
    auto it = std::find_if(policy.begin(), policy.end(), [&](const Directive& d) { return d.first == directive; });
    // A directive that exists no longer falls back to default-src, so a newly created one needs
    // 'self' for the application's own files to go on loading.
    if (it == policy.end()) it = policy.insert(policy.end(), Directive{std::string(directive), {}});
    auto& sources = it->second;
    if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.emplace_back("'self'");
    // Uses the same decimal form that replace_placeholders wrote into the page; the two must stay
    // identical for the browser to match them.
    for (auto n : nonces) sources.push_back("'nonce-" + std::to_string(n) + "'");
    for (auto d : digests) sources.emplace_back(d);
}

std::string write_policy(const Directives& policy) {
    std::string out;
    for (const auto& [name, sources] : policy) {
        if (!out.empty()) out += "; ";
        out += name;
        for (const auto& s : sources) {
            out += ' ';
            out += s;
        }
    }
    return out;
}

}  // namespace

// Reduces an address to scheme, host and optional port, and returns an empty string for anything
// it does not accept. Scheme and host are put in lower case and everything from the first "/", "?"
// or "#" is dropped, so an authority "Host:8443" ends as "host:8443" behind its scheme.
std::string feedback_origin(std::string_view url) {
    auto lower = [](std::string_view v) {
        std::string out(v);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    };
    std::string scheme;
    for (std::string_view s : {"https://", "http://"}) {
        if (url.size() >= s.size() && lower(url.substr(0, s.size())) == s) {
            scheme = std::string(s);
            url.remove_prefix(s.size());
            break;
        }
    }
    if (scheme.empty()) return {};
    std::string_view authority = url.substr(0, url.find_first_of("/?#"));
    std::string_view host = authority, port;
    // A colon counts as the port separator only if no "]" follows it. "[::1]:8080" splits into
    // "[::1]" and "8080", while the last colon of "[::1]" belongs to the address and leaves the
    // port empty.
    if (auto colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (port.size() > 5 || !platform::parse_number<unsigned>(port)) return {};
    }
    if (host.empty()) return {};
    bool bracketed = host.front() == '[';
    if (bracketed && (host.size() < 3 || host.back() != ']')) return {};
    // The characters end up inside a policy where blanks and ";" separate sources and directives,
    // so a host is accepted only from a fixed set. Brackets admit ":" but no ".", plain names the
    // reverse.
    for (char c : bracketed ? host.substr(1, host.size() - 2) : host) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  (bracketed ? c == ':' : c == '.');
        if (!ok) return {};  // '*', '@', blanks, ';', quotes: nothing wider than one origin
    }
    std::string origin = scheme + lower(host);
    if (!port.empty()) (origin += ':') += port;
    return origin;
}

// Only the one loopback origin the app's server listens on, never a wider source.
std::string_view byte_socket_source(std::string_view origin) {
    constexpr std::string_view prefix = "ws://127.0.0.1:";
    if (!origin.starts_with(prefix)) return {};
    auto port = origin.substr(prefix.size());
    auto n = port.size() <= 5 ? platform::parse_number<unsigned>(port) : std::nullopt;
    // Accepts 1 to 65535 without a leading zero. The result is a view of the argument itself, so
    // it is valid only as long as that text is.
    return n && *n > 0 && *n <= 65535 && port.front() != '0' ? origin : std::string_view{};
}

std::string page_policy_for(std::string_view feedback_url, std::string_view byte_socket) {
    namespace b = build_settings;
    std::string feedback = feedback_origin(feedback_url);
    if (!feedback_url.empty() && feedback.empty())
        spdlog::warn("the feedback address is not an http(s) origin; the page policy leaves it out");
    auto self = [] {
        std::string s = "'self'";
        if (b::kListAppOriginBesideSelf) (s += ' ') += b::kAppOrigin;
        return s;
    }();
    // Skips empty parts, so a refused feedback address or byte socket simply disappears from the
    // list without leaving a doubled blank.
    auto join = [](std::initializer_list<std::string_view> parts) {
        std::string out;
        for (auto p : parts) {
            if (p.empty()) continue;
            if (!out.empty()) out += ' ';
            out += p;
        }
        return out;
    };
    return join({"default-src", self}) + "; " +
           join({"connect-src", self, "http://localhost:*", "ws://localhost:*", b::kCrashReportIngest,
                 b::kAnalyticsHost, b::kAnalyticsIngest, b::kMakerOrigin, b::kHostedServiceHttps, b::kHostedServiceWss,
                 feedback, byte_socket_source(byte_socket)}) +
           "; " +
           join({"frame-src", "http://localhost:*", "https://localhost:*", b::kMakerOrigin, b::kMakerSubdomains}) +
           // Avatars and thumbnails come from any https host, lesson videos from the video host;
           // without these two they fall back to default-src and never load. Localhost as for
           // connect-src: a development copy of the services runs there.
           "; " + join({"img-src", self, "data:", "https:"}) + "; " +
           join({"media-src", self, "http://localhost:*", b::kVideoHost}) + "; " +
           join({"script-src", self, "'unsafe-inline'"}) + "; " + join({"style-src", self, "'unsafe-inline'"});
}

namespace {
std::string& policy_text() {
    // Built on first use and then kept. Callers get a reference to this one string, so a reference
    // held from configured_page_policy sees the text change when allow_byte_socket assigns to it.
    static std::string policy = page_policy_for(build_settings::kFeedbackUrl);
    return policy;
}
}  // namespace

const std::string& configured_page_policy() { return policy_text(); }

void allow_byte_socket(std::string_view origin) {
    // Rebuilds the whole policy instead of appending, so a second call replaces the earlier
    // origin, and a refused origin leaves the policy without any byte socket.
    policy_text() = page_policy_for(build_settings::kFeedbackUrl, origin);
}

std::uint64_t random_nonce() {
    unsigned char b[8];
    // RAND_bytes is asked only when the platform source fails; the process stops only if both do.
    if (!platform::fill_random(b) && RAND_bytes(b, sizeof b) != 1) {
        // A guessable nonce would defeat the policy; there is no safe way to go on.
        spdlog::critical("no cryptographic random source for the page nonce");
        std::abort();
    }
    std::uint64_t v = 0;
    // Treats b[0] as the lowest byte whatever the machine's byte order: bytes 1, 2 and six zeros
    // give 2 * 256 + 1 = 513.
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
    return v;
}

// Changes `page` in place and returns the policy to send with it. Nonces are drawn anew on each
// call, so a policy from one call does not fit a page from another. Scripts and styles are handled
// separately, so a page with only script nonces keeps its style-src as configured.
std::string apply_page_policy(std::string& page, std::span<const Digest> digests, std::string_view policy) {
    Directives directives = parse_policy(policy);
    std::vector<std::string_view> script_digests, style_digests;
    for (const auto& d : digests) (d.kind == DigestKind::Script ? script_digests : style_digests).push_back(d.source);

    auto script_nonces = replace_placeholders(page, kScriptNoncePlaceholder);
    add_sources(directives, "script-src", script_nonces, script_digests);
    auto style_nonces = replace_placeholders(page, kStyleNoncePlaceholder);
    add_sources(directives, "style-src", style_nonces, style_digests);
    return write_policy(directives);
}

std::string apply_page_policy(std::string& page, std::string_view asset_key, const AssetTable& table) {
    // Needs the key under which the page was found, since a key without its own list yields only
    // the global digests.
    auto digests = table.digests_for(asset_key);
    return apply_page_policy(page, digests);
}

}  // namespace moriv::assets
