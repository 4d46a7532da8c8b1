/*
 * Asks an HTTPS endpoint for a newer version, downloads its package and puts it in place of the
 * program. check fills in the endpoint's placeholders, fetches the manifest and lets read_manifest
 * decide whether it offers an Update. download returns the package only when its signature matches
 * the configured key, and install checks it again before replacing the file; relaunch then starts
 * the new program. No progress is kept here between these steps: the caller carries the Config,
 * the Update and the bytes from one to the next. Failures come back as texts.
 */
#include "updater/updater.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <regex>
#include <span>

#include "platform/number_text.hpp"
#include "platform/process.hpp"
#include "platform/program_file.hpp"
#include "updater/minisign.hpp"
#include "updater/semver.hpp"
#include "version.hpp"

#ifndef MORIV_UPDATE_ENDPOINT
#error "MORIV_UPDATE_ENDPOINT is a build setting"
#endif
#ifndef MORIV_UPDATE_PUBKEY
#error "MORIV_UPDATE_PUBKEY is a build setting"
#endif

namespace moriv::updater {

namespace fs = std::filesystem;

namespace {

// A manifest is a few kilobytes; anything near this is not one.
constexpr std::uint64_t kMaxManifest = 1u << 20;
// A manifest is three levels deep. Deeper values are refused while reading: copying or printing
// them would recurse that deep and could end the process.
constexpr int kMaxManifestDepth = 32;
// The largest program we accept to download.
constexpr std::uint64_t kMaxDownload = 1ull << 30;

// Chosen when the program is compiled. The name goes into both the request address and the
// platform keys, so a manifest has to spell it the same way.
const char* machine_arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#elif defined(__arm__)
    return "armv7";
#else
    return "unknown";
#endif
}

// Keeps the characters that a URL allows unescaped and writes each other byte as % and two hex
// digits: "1.2.0+7" becomes "1.2.0%2B7". The bytes are read as unsigned because std::isalnum is
// undefined for negative values.
std::string percent_encode(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
        else (out += '%') += platform::hex_encode(std::span(&c, 1), platform::HexCase::Upper);
    }
    return out;
}

// The search goes on behind the inserted text, so a value that contains the searched text cannot
// loop forever. The searched text must not be empty.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

std::string user_agent() { return std::string("moriv-updater/") + kBackendVersion; }

// RFC 3339 date-time: full date, 'T' (or 't' / ' '), time with optional fraction, Z or offset.
bool rfc3339(const std::string& s) {
    static const std::regex re(
        R"(^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(\.\d+)?([Zz]|[+-](\d{2}):(\d{2}))$)");
    std::smatch m;
    if (!std::regex_match(s, m, re)) return false;
    // The pattern holds only digits in these groups.
    auto number = [&](int group) { return platform::parse_number<int>(m[group].str()).value_or(0); };
    const int month = number(2), day = number(3), hour = number(4), minute = number(5), second = number(6);
    // The month is checked before it is used as an index into days below. A second of 60 is
    // allowed for leap seconds.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
    // Groups 9 and 10 exist only for a numeric offset such as +02:00; a plain Z leaves them
    // unmatched.
    if (m[9].matched && (number(9) > 23 || number(10) > 59)) return false;
    const int year = number(1);
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The table gives February 29 days, and the next line refuses the 29th outside leap years:
    // 2023-02-29 and 1900-02-29 fail, 2000-02-29 passes.
    if (day > days[month - 1]) return false;
    if (month == 2 && day == 29 && !((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return false;
    return true;
}

std::string quoted_list(const std::vector<std::string>& keys) {
    std::string out = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) out += (i ? ", \"" : "\"") + keys[i] + "\"";
    return out + "]";
}

std::string bad_body(const std::string& why) { return "failed to deserialize update response: " + why; }

// The manifest's own fields only, in the order sent: an endpoint's extra data is not passed on.
Json named_fields(const Json& j, const std::initializer_list<std::string_view>& names) {
    // Simple values, null included, are copied as they are. Lists and objects are dropped, except
    // for `platforms`, whose entries go through this function again with only their own two names.
    // That list does not contain "platforms", so the recursion ends there.
    Json out = Json::object();
    for (const auto& [key, value] : j.items()) {
        if (std::find(names.begin(), names.end(), key) == names.end()) continue;
        if (value.is_primitive()) {
            out[key] = value;
        } else if (key == "platforms" && value.is_object()) {
            Json& kept = out[key] = Json::object();
            for (const auto& [platform, entry] : value.items())
                if (entry.is_object()) kept[platform] = named_fields(entry, {"url", "signature"});
        }
    }
    return out;
}

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as not set, so the built-in value still applies.
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

}  // namespace

// Defined only in the test build of the app (backend/tests/app_build), which must trust a key its
// test makes; a release links no definition, so the built-in key is the only one it knows.
extern "C" const char* moriv_test_update_pubkey() __attribute__((weak));

Config default_config() {
    Config c;
    // The environment can replace the endpoint and the CA bundle but not the key, so packages from
    // another endpoint still need a signature by the configured key.
    c.endpoint = env("MORIV_UPDATE_ENDPOINT").value_or(MORIV_UPDATE_ENDPOINT);
    // A weak function that nothing defines has a null address, so it must be tested before it is
    // called.
    const char* test_key = moriv_test_update_pubkey ? moriv_test_update_pubkey() : nullptr;
    c.pubkey = test_key ? test_key : MORIV_UPDATE_PUBKEY;
    c.current_version = kAppVersion;
    c.arch = machine_arch();
    // An AppImage's runtime names the file it was started from.
    if (env("APPIMAGE")) c.bundle_type = "appimage";
    // Only the check has a limit on its total time. A download keeps the default of none and ends
    // early only when the connection or the transfer stalls, so a slow line can still finish.
    c.check_limits.total_timeout = std::chrono::seconds(60);
    c.check_limits.max_body = kMaxManifest;
    c.download_limits.max_body = kMaxDownload;
    c.check_limits.ca_file = c.download_limits.ca_file = env("MORIV_UPDATE_CA_FILE");
    return c;
}

// Fills the placeholders of the endpoint, written either with plain braces or with percent-encoded
// ones. An endpoint ending in "/{{arch}}/{{current_version}}" ends in "/x86_64/1.2.0%2B7" for
// version 1.2.0+7 on x86_64. Only the version is encoded, since its plus sign has another meaning
// in a query; the other values go in unchanged.
std::string request_url(const Config& c) {
    std::string url = c.endpoint;
    const std::string bundle = c.bundle_type.value_or("unknown");
    const std::pair<std::string, std::string> fills[] = {{"current_version", percent_encode(c.current_version)},
                                                         {"target", c.target},
                                                         {"arch", c.arch},
                                                         {"bundle_type", bundle}};
    for (const auto& [name, value] : fills) {
        replace_all(url, "{{" + name + "}}", value);
        replace_all(url, "%7B%7B" + name + "%7D%7D", value);
    }
    return url;
}

// Lists the manifest keys to try, the most specific first. With target "linux" on x86_64 an
// AppImage looks for "linux-x86_64-appimage" and then "linux-x86_64"; without a bundle type only
// the second is tried.
std::vector<std::string> platform_keys(const Config& c) {
    std::vector<std::string> keys;
    if (c.bundle_type) keys.push_back(c.target + "-" + c.arch + "-" + *c.bundle_type);
    keys.push_back(c.target + "-" + c.arch);
    return keys;
}

// Turns a manifest into an Update, an empty optional when it offers nothing newer, or an error.
// The version, the notes and the date are checked before the versions are compared, so a malformed
// one is an error even when no update is due. The platform entry is read only for a newer version.
std::expected<std::optional<Update>, std::string> read_manifest(const Config& c, const std::string& body) {
    // The download limit already stops such a body in check; the test here holds for callers that
    // pass a body directly.
    if (body.size() > kMaxManifest)
        return std::unexpected(bad_body("the manifest is larger than " + std::to_string(kMaxManifest) + " bytes"));
    bool too_deep = false;
    // Containers below the bound are skipped unbuilt; the flag refuses the whole manifest.
    Json j = Json::parse(
        body,
        [&too_deep](int depth, Json::parse_event_t event, Json&) {
            if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
                depth >= kMaxManifestDepth)
                too_deep = true;
            // The outermost container has depth 0, so the 33rd nested one arrives with depth 32
            // and sets the flag. From then on every event is refused, and nothing more is built.
            // The last argument of parse turns off exceptions, so bad JSON gives a discarded value
            // instead.
            return !too_deep;
        },
        false);
    // Tested first, because refusing events can also leave a discarded value, and the error would
    // then claim that the body is not JSON.
    if (too_deep)
        return std::unexpected(
            bad_body("the manifest is nested more than " + std::to_string(kMaxManifestDepth) + " levels deep"));
    if (j.is_discarded()) return std::unexpected(bad_body("the body is not JSON"));
    if (!j.is_object()) return std::unexpected(bad_body("expected a JSON object"));
    if (!j.contains("version") || !j["version"].is_string())
        return std::unexpected(bad_body("missing field `version`"));
    const std::string version_text = j["version"].get<std::string>();
    auto offered = parse_version(version_text);
    if (!offered) return std::unexpected(bad_body("invalid semver version `" + version_text + "`"));

    Update u;
    u.current_version = c.current_version;
    // The shown version loses its leading "v", while raw_json keeps the text as it was sent.
    u.version = version_text.starts_with('v') ? version_text.substr(1) : version_text;
    u.raw_json = named_fields(j, {"version", "notes", "pub_date", "platforms", "url", "signature"});
    // A null counts as absent, here and for the date; any other value of the wrong type refuses
    // the manifest.
    if (j.contains("notes") && !j["notes"].is_null()) {
        if (!j["notes"].is_string()) return std::unexpected(bad_body("`notes` is not a text"));
        u.body = j["notes"].get<std::string>();
    }
    if (j.contains("pub_date") && !j["pub_date"].is_null()) {
        // A value that is not a string is written out as JSON so that the error can show it: a
        // number 5 gives "invalid value for `pub_date`: 5".
        const std::string d = j["pub_date"].is_string() ? j["pub_date"].get<std::string>() : j["pub_date"].dump();
        if (!j["pub_date"].is_string() || !rfc3339(d)) return std::unexpected("invalid value for `pub_date`: " + d);
        u.date = d;
    }

    // Only a newer version needs a download entry: no downgrade, no reinstall.
    auto current = parse_version(c.current_version);
    if (!current) return std::unexpected("the running version is not a semantic version: " + c.current_version);
    // Build metadata does not count in the comparison, so 1.2.0+2 is no update for 1.2.0+1.
    if (!(*offered > *current)) return std::optional<Update>{};

    // Without `platforms` the address and the signature are read from the top level. Once
    // `platforms` is present the top level is no longer considered, and a missing key is an error.
    const Json* entry = &j;
    if (j.contains("platforms")) {
        if (!j["platforms"].is_object()) return std::unexpected(bad_body("`platforms` is not an object"));
        entry = nullptr;
        const auto keys = platform_keys(c);
        for (const auto& k : keys)
            if (j["platforms"].contains(k)) {
                // The first key found decides. If its entry is incomplete the manifest is refused,
                // without trying the more general key.
                entry = &j["platforms"][k];
                break;
            }
        if (!entry)
            return std::unexpected("None of the fallback platforms `" + quoted_list(keys) +
                                   "` were found in the response `platforms` object");
    }
    // An entry can be any JSON value, so it must prove to be an object before its fields are
    // looked up.
    for (const char* field : {"url", "signature"})
        if (!entry->is_object() || !entry->contains(field) || !(*entry)[field].is_string())
            return std::unexpected(bad_body(std::string("missing field `") + field + "`"));
    u.download_url = (*entry)["url"].get<std::string>();
    u.signature = (*entry)["signature"].get<std::string>();
    if (!u.download_url.starts_with("https://"))
        return std::unexpected("the update's download address is not https: " + u.download_url);

    return std::optional<Update>(std::move(u));
}

// Has three results: an error, an empty optional for no update, or the Update itself. A 204 means
// that the endpoint has nothing to offer, and its empty body must not reach the JSON parser.
std::expected<std::optional<Update>, std::string> check(const Config& c) {
    const std::string url = request_url(c);
    // Tested on the filled-in address, which is the one that is requested.
    if (!url.starts_with("https://")) return std::unexpected("the update endpoint is not https: " + url);
    auto r = http_get(url, {"Accept: application/json", "User-Agent: " + user_agent()}, c.check_limits);
    if (!r) return std::unexpected("update check failed: " + r.error());
    if (r->status == 204) {
        spdlog::info("update endpoint returned 204 No Content");
        return std::optional<Update>{};
    }
    if (r->status < 200 || r->status > 299) {
        spdlog::error("update endpoint did not respond with a successful status code");
        return std::unexpected("Could not fetch a valid release JSON from the remote");
    }
    return read_manifest(c, r->body);
}

std::expected<std::string, std::string> download(const Config& c, const Update& u,
                                                 const std::function<void(const Progress&)>& on_progress) {
    // Checked again although read_manifest did so, because the Update comes from the caller.
    if (!u.download_url.starts_with("https://"))
        return std::unexpected("the update's download address is not https: " + u.download_url);
    // Read before the transfer, so an unusable key fails at once and not after a long download.
    auto key = parse_public_key(c.pubkey);
    if (!key) return std::unexpected(key.error());
    HttpCallbacks cb;
    // These callbacks borrow on_progress by reference, which is sound because http_get calls them
    // only before it returns.
    cb.started = [&](std::optional<std::uint64_t> length) { on_progress(Progress{DownloadEvent::Started, length, 0}); };
    cb.chunk = [&](std::size_t n) { on_progress(Progress{DownloadEvent::Progress, std::nullopt, n}); };
    auto r = http_get(u.download_url, {"Accept: application/octet-stream", "User-Agent: " + user_agent()},
                      c.download_limits, cb);
    if (!r) return std::unexpected("download failed: " + r.error());
    if (r->status < 200 || r->status > 299)
        return std::unexpected("download failed: the server answered with status " + std::to_string(r->status));
    // Finished means that the bytes have arrived, not that they are accepted: the signature is
    // checked after it, and the download can still fail. Listeners must wait for the result of the
    // call.
    on_progress(Progress{DownloadEvent::Finished, std::nullopt, 0});
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(r->body.data());
    if (auto ok = verify_signature(*key, u.signature, std::span(bytes, r->body.size())); !ok)
        return std::unexpected(ok.error());
    // The body is a member of r, so without the move the whole package would be copied.
    return std::move(r->body);
}

// Inside an AppImage the process runs from a mounted image, so the file to replace is the one that
// APPIMAGE names. If the executable cannot be found the path is empty, which install refuses.
fs::path running_program() {
    if (auto appimage = env("APPIMAGE")) return *appimage;
    auto exe = platform::current_executable();
    return exe ? *exe : fs::path();
}

// Asks dpkg-query which package owns the program, first by the given path and then by the path
// with its links resolved. Nullopt means that no owner was found, which includes a query that
// could not run, so a system without dpkg counts as having none.
std::optional<std::string> system_package_owner(const fs::path& package_db, const fs::path& program) {
    std::vector<fs::path> names{program};
    std::error_code ec;
    // The database holds the path the package shipped; the program may run through a link to it.
    if (auto real = fs::canonical(program, ec); !ec && real != program) names.push_back(real);
    for (const auto& name : names) {
        // The C locale keeps the output in English, which the test for "diversion by " below
        // depends on.
        platform::ProcessOptions query{{"dpkg-query", "--admindir=" + package_db.string(), "--search", name.string()},
                                       std::nullopt,
                                       {{"LC_ALL", "C"}},
                                       std::nullopt,
                                       std::chrono::seconds(30),
                                       1u << 20};
        auto r = platform::run_process(query);
        if (!r || r->status != 0) continue;
        // "package[, package...]: /path", after any "diversion by ..." lines.
        std::size_t start = 0;
        while (start < r->out.size()) {
            auto end = r->out.find('\n', start);
            std::string row = r->out.substr(start, end == std::string::npos ? std::string::npos : end - start);
            start = end == std::string::npos ? r->out.size() : end + 1;
            if (row.starts_with("diversion by ")) continue;
            // Looking for a colon with a space keeps an architecture suffix whole: "libc6:amd64:
            // /lib/x" gives "libc6:amd64". A row that starts with the colon names no package and
            // is passed over.
            if (auto colon = row.find(": "); colon != std::string::npos && colon > 0) return row.substr(0, colon);
        }
    }
    return std::nullopt;
}

// Replaces the program file with the package. The key, the path and the package owner are settled
// first, so a refusal on those grounds leaves the file untouched. The key comes from the
// configuration and the signature from the Update, so the data must be the package that this
// Update describes.
std::expected<void, std::string> install(const Config& c, const Update& u, const std::string& data,
                                         const fs::path& program) {
    auto key = parse_public_key(c.pubkey);
    if (!key) return std::unexpected(key.error());
    if (program.empty()) return std::unexpected("cannot find the running program");
    // Replacing a packaged file would leave the package manager's records wrong, and its next
    // upgrade would put the old program back: the package manager updates what it installed.
    if (auto owner = system_package_owner(c.package_db, program))
        return std::unexpected("cannot install the update: " + program.string() +
                               " was installed by the system's package manager (package " + *owner +
                               "); update it with the package manager instead");
    // One check serves both the bytes in memory and those that replace_file hands back. It borrows
    // key and u, which outlive both uses.
    auto check_written = [&](const std::string& written) -> std::expected<void, std::string> {
        return verify_signature(*key, u.signature,
                                std::span(reinterpret_cast<const std::uint8_t*>(written.data()), written.size()));
    };
    // Verified before anything lands beside the program, and again as written.
    if (auto ok = check_written(data); !ok) return std::unexpected(ok.error());
    // The check is passed into replace_file and not run after it, so a mismatch is reported as a
    // failed replacement, together with the hint about where the program must run from.
    if (auto ok = platform::replace_file(program, data, check_written); !ok)
        return std::unexpected("cannot install the update: " + ok.error() +
                               " (the program must run from a single file that this user can replace; "
                               "a copy installed by the system's package manager is updated by it)");
    return {};
}

// Returns only on failure, with the reason. The log is flushed first because a successful exec
// replaces the process without running destructors, and buffered lines would be lost.
std::string relaunch(const fs::path& program, const std::vector<std::string>& args) {
    spdlog::default_logger()->flush();
    return platform::exec_program(program, args);
}

}  // namespace moriv::updater
