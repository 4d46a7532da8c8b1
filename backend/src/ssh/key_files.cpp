#include "ssh/key_files.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/file_read.hpp"
#include "ssh/home.hpp"

namespace moriv {

namespace {

namespace fs = std::filesystem;

// Files an .ssh folder commonly holds beside its keys.
bool is_known_non_key(const std::string& name) {
    static constexpr std::array<std::string_view, 5> names = {"known_hosts", "known_hosts.old", "config",
                                                              "authorized_keys", "environment"};
    return std::ranges::find(names, name) != names.end() || name.ends_with(".pub");
}

// Enough of the file for any private-key header, and no more: the key itself is never read.
// A file swapped for a FIFO meanwhile is skipped.
std::string head_of(const fs::path& path) { return platform::read_file_head(path.string(), 96).value_or(""); }

}  // namespace

std::optional<std::string> private_key_kind(std::string_view head) {
    if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
    while (!head.empty() &&
           (head.front() == ' ' || head.front() == '\t' || head.front() == '\r' || head.front() == '\n'))
        head.remove_prefix(1);
    constexpr std::string_view begin = "-----BEGIN ";
    constexpr std::string_view end = "PRIVATE KEY-----";
    if (!head.starts_with(begin)) return std::nullopt;
    head.remove_prefix(begin.size());
    const auto stop = head.find(end);
    if (stop == std::string_view::npos) return std::nullopt;
    const std::string_view word = head.substr(0, stop);
    struct Kind {
        std::string_view word;
        std::string_view kind;
    };
    for (const Kind& k : {Kind{"", "pkcs8"}, Kind{"ENCRYPTED ", "pkcs8-encrypted"}, Kind{"OPENSSH ", "openssh"},
                          Kind{"RSA ", "rsa"}, Kind{"EC ", "ec"}, Kind{"DSA ", "dsa"}})
        if (word == k.word) return std::string(k.kind);
    return std::nullopt;
}

std::vector<KeyFile> list_key_files(const std::string& folder) {
    std::vector<KeyFile> found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return found;
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        // A FIFO or device would block the read or never end; only plain files (links followed) count.
        if (is_known_non_key(name) || !entry.is_regular_file(ec)) continue;
        if (auto kind = private_key_kind(head_of(entry.path())))
            found.push_back({entry.path().string(), *std::move(kind)});
    }
    std::ranges::sort(found, {}, &KeyFile::path);
    return found;
}

Result<std::vector<KeyFile>> ssh_list_key_files() {
    const auto home = ssh::home_folder();
    if (!home) return std::vector<KeyFile>{};
    std::string folder = *home;
    while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
    return list_key_files(folder + "/.ssh");
}

}  // namespace moriv
