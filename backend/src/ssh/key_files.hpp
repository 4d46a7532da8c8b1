#pragma once
// The private keys in the user's ~/.ssh, for the connection dialog's key browser. Only paths and
// the kind of key leave this file: a key's text never reaches the page.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_error.hpp"
#include "lib/json.hpp"
#include "lib/record.hpp"

namespace moriv {

struct KeyFile {
    std::string path;
    // "openssh", "rsa", "ec", "dsa", "pkcs8" or "pkcs8-encrypted": the header's word
    std::string kind;
};
MORIV_RECORD(KeyFile, (path, kind))

// The kind named by a private-key header at the start of `head`, or nothing when it has none.
std::optional<std::string> private_key_kind(std::string_view head);

// Regular files of `folder` whose names are not the folder's usual non-key files and whose text
// begins with a private-key header, by name. A missing or unreadable folder gives an empty list.
std::vector<KeyFile> list_key_files(const std::string& folder);

// The command: list_key_files of the home folder's ".ssh"; empty without a home folder.
Result<std::vector<KeyFile>> ssh_list_key_files();

}  // namespace moriv
