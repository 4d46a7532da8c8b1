/*
 * Compares a server's host key with the user's known_hosts text and appends new keys to that file.
 * The checks work on text alone: the name built from host and port is lower-cased, a line walker
 * picks the entries whose host field matches it, and a callback turns them into a status or a list
 * of key types. The file functions sit on top: one reads the text under a size bound, one checks a
 * key against it, and one writes it back with a line added. Nothing is kept between calls.
 */
#include "ssh/known_hosts.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "lib/app_error.hpp"
#include "lib/base64.hpp"
#include "platform/file_read.hpp"
#include "platform/file_write.hpp"
#include "ssh/encoding.hpp"

namespace moriv::ssh {

namespace {

std::string os_text(int err) { return AppError::io_message(std::error_code(err, std::generic_category())); }

// Folds ASCII letters only, whatever the locale; other bytes pass unchanged. The name and the
// plain patterns must both go through it, or "Host" would miss "host".
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Glob with "*" and "?", as OpenSSH matches host patterns.
bool glob(std::string_view p, std::string_view s) {
    // `star` is the last "*" seen and `mark` the position in `s` up to which it has matched. On a
    // mismatch that star takes one more character and matching resumes behind it: "a*c" on "abcc"
    // retries at "b" and again at the first "c", then matches. A "[" is an ordinary character, so
    // bracketed names need no escape.
    std::size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
            ++pi;
            ++si;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = si;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

// The field must start with "|1|". The hash cannot be turned back into a name, so the name is
// hashed with the entry's salt and compared; it must be the very string that was hashed when the
// line was added, brackets and lower case included. Undecodable base64 is just no match.
bool hashed_matches(std::string_view entry, std::string_view name) {
    // |1|salt|hash
    std::string_view rest = entry.substr(3);
    auto bar = rest.find('|');
    if (bar == std::string_view::npos) return false;
    auto salt = base64_decode(rest.substr(0, bar), Base64Padding::Optional);
    auto want = base64_decode(rest.substr(bar + 1), Base64Padding::Optional);
    if (!salt || !want) return false;
    return hmac_sha1(*salt, as_bytes(name)) == *want;
}

// A comma-separated pattern list: a matching negated pattern rules the line out.
bool hosts_match(std::string_view field, const std::string& name) {
    // A hashed field holds one name, not a list, and its base64 must not be lower-cased.
    if (field.starts_with("|1|")) return hashed_matches(field, name);
    bool positive = false;
    std::size_t start = 0;
    while (start <= field.size()) {
        auto comma = field.find(',', start);
        std::string_view pat =
            field.substr(start, comma == std::string_view::npos ? field.size() - start : comma - start);
        // Past the last pattern `start` must exceed the size to end the loop: for "a,b" it goes 0,
        // 2, 4. A value of 3 would pass the test again and never move on.
        start = comma == std::string_view::npos ? field.size() + 1 : comma + 1;
        if (pat.empty()) continue;
        bool negated = pat[0] == '!';
        if (negated) pat.remove_prefix(1);
        if (!glob(lower(pat), name)) continue;
        if (negated) return false;
        // No early return here, as a later negation still wins: "*.lan,!a.lan" rejects "a.lan". A
        // field with only negated patterns never matches.
        positive = true;
    }
    return positive;
}

// The fields are views into `line`, valid only as long as the text behind it.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// The entries for `name` that hold a key, in file order: whether it is "@revoked", then its type
// and key fields. "@cert-authority" and unknown markers are skipped.
template <class F>
void for_each_entry(std::string_view text, const std::string& name, F&& f) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? text.size() - pos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        // With CRLF line ends the "\r" would otherwise stick to the last field, often the key
        // itself.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto fields = fields_of(line);
        if (fields.empty() || fields[0].starts_with("#")) continue;
        bool revoked = false;
        if (fields[0].starts_with("@")) {
            if (fields[0] != "@revoked") continue;
            revoked = true;
            // With the marker gone, host, type and key sit at 0, 1 and 2 for both kinds of line.
            fields.erase(fields.begin());
        }
        if (fields.size() < 3 || !hosts_match(fields[0], name)) continue;
        f(revoked, fields[1], fields[2]);
    }
}

}  // namespace

std::string fingerprint(const HostKey& key) {
    auto blob = base64_decode(key.base64, Base64Padding::Optional);
    if (!blob) return {};
    return "SHA256:" + base64_encode(sha256(*blob), false);
}

// The brackets keep an IPv6 address apart from the port: "::1" on 2222 becomes "[::1]:2222".
std::string known_hosts_name(std::string_view host, std::uint16_t port) {
    if (port == 22) return std::string(host);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

HostKeyStatus check_host_key(std::string_view text, std::string_view host, std::uint16_t port, const HostKey& key) {
    const std::string name = lower(known_hosts_name(host, port));
    // If the presented key does not decode, no entry can equal it: the answer is Changed when the
    // host has unrevoked entries, else Unknown.
    const auto blob = base64_decode(key.base64, Base64Padding::Optional);
    bool known = false, other = false, revoked_match = false;
    for_each_entry(text, name, [&](bool revoked, std::string_view type, std::string_view b64) {
        auto entry_blob = base64_decode(b64, Base64Padding::Optional);
        bool same = blob && entry_blob && type == key.type && *entry_blob == *blob;
        // A revoked entry for a different key counts for nothing, so a host with only such lines
        // is Unknown, not Changed.
        if (revoked) {
            revoked_match = revoked_match || same;
        } else if (same) {
            known = true;
        } else {
            // An entry of another key type lands here too: a host stored with only an "ssh-rsa"
            // key that presents an "ssh-ed25519" one is Changed. Offering the stored types first,
            // through host_key_preference, makes that less likely.
            other = true;
        }
    });
    // The order is the rule: a revocation beats a plain entry with the same key, and one matching
    // entry outweighs any number of differing ones.
    if (revoked_match) return HostKeyStatus::Revoked;
    if (known) return HostKeyStatus::Known;
    return other ? HostKeyStatus::Changed : HostKeyStatus::Unknown;
}

std::vector<std::string> known_key_types(std::string_view text, std::string_view host, std::uint16_t port) {
    const std::string name = lower(known_hosts_name(host, port));
    std::vector<std::string> types;
    for_each_entry(text, name, [&](bool revoked, std::string_view type, std::string_view) {
        if (!revoked && std::ranges::find(types, type) == types.end()) types.emplace_back(type);
    });
    return types;
}

std::string host_key_preference(const std::vector<std::string>& known_types) {
    // libssh's own default list (host certificates left out, as it leaves them out)
    static constexpr std::array<std::string_view, 8> defaults = {"ssh-ed25519",
                                                                 "ecdsa-sha2-nistp521",
                                                                 "ecdsa-sha2-nistp384",
                                                                 "ecdsa-sha2-nistp256",
                                                                 "sk-ssh-ed25519@openssh.com",
                                                                 "sk-ecdsa-sha2-nistp256@openssh.com",
                                                                 "rsa-sha2-512",
                                                                 "rsa-sha2-256"};
    auto known = [&](std::string_view algorithm) {
        // An "ssh-rsa" key is offered under the SHA-2 signature names.
        std::string_view type = algorithm.starts_with("rsa-sha2-") ? "ssh-rsa" : algorithm;
        return std::ranges::find(known_types, type) != known_types.end();
    };
    // Both lists keep the order of `defaults`, not of the file. With only "ssh-rsa" known the
    // result starts "rsa-sha2-512,rsa-sha2-256,ssh-ed25519".
    std::string first, rest;
    for (auto a : defaults) {
        std::string& to = known(a) ? first : rest;
        if (!to.empty()) to += ',';
        to += a;
    }
    if (first.empty()) return {};
    return rest.empty() ? first : first + "," + rest;
}

std::expected<std::string, std::string> read_known_hosts(const std::filesystem::path& file) {
    auto text = platform::read_regular_file(file.string(), kMaxKnownHostsBytes);
    if (text) return std::move(*text);
    const auto& e = text.error();
    using Kind = platform::FileReadError::Kind;
    // ENOENT arrives under NotRegular, so the errno is what tells a missing file from a folder or
    // device.
    if (e.kind == Kind::NotRegular && e.os_errno == ENOENT) return std::string();
    std::string why;
    if (e.kind == Kind::TooLarge)
        why = "larger than " + std::to_string(kMaxKnownHostsBytes >> 20) + " MiB, too large for a known_hosts file";
    else if (e.os_errno != 0) why = os_text(e.os_errno);
    else why = "not a regular file";
    return std::unexpected("cannot read " + file.string() + ": " + why);
}

std::expected<HostKeyStatus, std::string> check_known_hosts_file(const std::filesystem::path& file,
                                                                 std::string_view host, std::uint16_t port,
                                                                 const HostKey& key) {
    auto text = read_known_hosts(file);
    // Passed on as an error, so that an unreadable file is not taken for a host without entries.
    if (!text) return std::unexpected(text.error());
    return check_host_key(*text, host, port, key);
}

std::string hashed_host_name(std::string_view name, std::string_view salt) {
    return "|1|" + base64_encode(as_bytes(salt)) + "|" + base64_encode(hmac_sha1(as_bytes(salt), as_bytes(name)));
}

// Appends without looking for entries the host already has. After a changed key the old line
// stays, and check_host_key still answers Known because one match is enough.
std::expected<void, std::string> add_known_host(const std::filesystem::path& given, std::string_view host,
                                                std::uint16_t port, const HostKey& key) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Write through a symbolic link to the file it names.
    fs::path file = given;
    // symlink_status looks at the link itself, where status would follow it and never report one.
    if (fs::is_symlink(fs::symlink_status(given, ec))) {
        file = fs::weakly_canonical(given, ec);
        if (ec) return std::unexpected("cannot resolve " + given.string() + ": " + ec.message());
    }
    fs::path dir = file.parent_path();
    if (auto made = platform::create_private_folders(dir))
        return std::unexpected("cannot create " + dir.string() + ": " + os_text(made.value()));

    auto existing = read_known_hosts(file);
    // Stopping here protects the old lines: the file is rewritten from `content`, so going on
    // without them would drop them.
    if (!existing) return std::unexpected(existing.error());
    std::string content = std::move(*existing);
    // A fresh salt per line, as long as a SHA-1 digest, makes the same host hash differently each
    // time it is added.
    auto salt = random_bytes(20);
    if (!salt) return std::unexpected("no random source for the host name's salt");
    std::string salt_text(salt->begin(), salt->end());
    // Without this the new entry would run on from an unterminated last line and spoil both.
    if (!content.empty() && content.back() != '\n') content += '\n';
    content +=
        hashed_host_name(lower(known_hosts_name(host, port)), salt_text) + " " + key.type + " " + key.base64 + "\n";

    // Replaced whole or not at all; a new file is the user's alone, an old one keeps its mode.
    auto saved = platform::save_file(file.string(), content, nullptr, 0600);
    if (saved) return {};
    const platform::SaveError& e = saved.error();
    if (e.kind == platform::SaveError::Kind::System)
        return std::unexpected("cannot write in " + dir.string() + ": " + os_text(e.code.value()));
    return std::unexpected("cannot replace " + file.string());
}

}  // namespace moriv::ssh
