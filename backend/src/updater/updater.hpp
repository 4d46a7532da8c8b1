#pragma once
// The update path: ask the endpoint, pick this platform's download, fetch it with progress, check
// its minisign signature, put it in place of the program and start it again.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/json.hpp"
#include "updater/http.hpp"

namespace moriv::updater {

struct Config {
    // May hold {{current_version}}, {{target}}, {{arch}}, {{bundle_type}} (raw or percent-encoded).
    std::string endpoint;
    std::string pubkey;           // minisign public-key file, as text or base64
    std::string current_version;  // the running application's version
    std::string target = "linux";
    std::string arch;                        // as the download keys name it: "x86_64", "aarch64"...
    std::optional<std::string> bundle_type;  // known only when the installer kind is known
    HttpLimits check_limits;
    HttpLimits download_limits;
    // The system package database (dpkg's) an install asks whether a package owns the program.
    std::filesystem::path package_db = "/var/lib/dpkg";
};

// The build's endpoint and key, this program's version and architecture; the environment may
// name another endpoint (MORIV_UPDATE_ENDPOINT) and a CA file to trust (MORIV_UPDATE_CA_FILE),
// never a key.
Config default_config();

struct Update {
    std::string current_version;
    std::string version;
    std::optional<std::string> body;
    std::optional<std::string> date;  // pub_date as sent
    Json raw_json;
    std::string download_url;
    std::string signature;
};

// The address with its placeholders filled in.
std::string request_url(const Config& config);
// The platform keys tried, in order.
std::vector<std::string> platform_keys(const Config& config);

// Nothing when there is no newer version.
std::expected<std::optional<Update>, std::string> check(const Config& config);
// Reads a manifest as the check does (for a body already fetched).
std::expected<std::optional<Update>, std::string> read_manifest(const Config& config, const std::string& body);

enum class DownloadEvent { Started, Progress, Finished };
struct Progress {
    DownloadEvent event;
    std::optional<std::uint64_t> content_length;  // Started
    std::size_t chunk_length = 0;                 // Progress
};

// The downloaded file, verified against the configured key.
std::expected<std::string, std::string> download(const Config& config, const Update& update,
                                                 const std::function<void(const Progress&)>& on_progress);

// Where an install goes: the AppImage file when running from one, else this executable.
std::filesystem::path running_program();

// The system package that installed `program` (as dpkg's database `package_db` records it), or
// nothing: not in the database, or no dpkg on this system.
std::optional<std::string> system_package_owner(const std::filesystem::path& package_db,
                                                const std::filesystem::path& program);

// A program a system package installed is refused, with that reason: its package manager updates it.
// Otherwise: writes `data` beside `program`, checks it against the signature once more as written, gives it
// the program's mode and renames it over the program. Any failure leaves the program untouched.
std::expected<void, std::string> install(const Config& config, const Update& update, const std::string& data,
                                         const std::filesystem::path& program);

// Replaces this process with `program` started with `args` (args[0] included); returns only on failure.
std::string relaunch(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace moriv::updater
