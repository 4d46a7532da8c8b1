#pragma once
// Which page may call which shell plugin command, and where a page's call goes.
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace moriv::permissions {

// Shell-style wildcard pattern over a whole label, case-sensitive.
class Pattern {
public:
    explicit Pattern(std::string glob) : glob_(std::move(glob)) {}
    bool matches(std::string_view label) const;
    const std::string& text() const { return glob_; }

private:
    std::string glob_;
};

// One way of being allowed to call one command. Every grant of this build is for local pages.
struct GrantRecord {
    std::vector<Pattern> windows;
    std::vector<Pattern> webviews;
};

struct PermissionTable {
    std::map<std::string, std::vector<GrantRecord>> allowed;  // by full name, "plugin:window|show"
    std::map<std::string, std::vector<GrantRecord>> denied;

    // The records that let this page call `full_command`; empty means no.
    std::vector<const GrantRecord*> lookup(std::string_view full_command, std::string_view window_label,
                                           std::string_view webview_label, bool local_origin) const;
};

// A reference of a capability: "default" or a permission or set identifier of the manifest.
struct PermissionRef {
    std::string manifest;
    std::string identifier;
};

struct Capability {
    std::vector<std::string> windows;
    std::vector<PermissionRef> permissions;
};

const std::vector<Capability>& capabilities();

// Resolves capabilities against the manifests; fails naming a reference that does not exist.
std::expected<PermissionTable, std::string> resolve(const std::vector<Capability>& caps);

// The table of this build, resolved once.
const PermissionTable& permission_table();

struct Decision {
    enum Kind { Plugin, Own, Refused } kind;
    std::string plugin;   // Plugin: the plugin name, e.g. "window"
    std::string command;  // Plugin: the plugin's command; Own: the command name
    std::string refusal;  // Refused: "Command {} not allowed by ACL"
};

Decision decide(std::string_view full_command, std::string_view window_label, std::string_view webview_label,
                bool local_origin);
Decision decide(const PermissionTable& table, std::string_view full_command, std::string_view window_label,
                std::string_view webview_label, bool local_origin);

}  // namespace moriv::permissions
