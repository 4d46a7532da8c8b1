#pragma once
// The permission vocabulary of every shell plugin: per command an "allow-" and a "deny-"
// permission, plus the plugin's default set.
#include <map>
#include <string>
#include <vector>

namespace moriv::permissions {

struct Permission {
    std::string identifier;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    // A member is a permission of the same manifest, or "<manifest key>:default" for another
    // manifest's default set.
    std::vector<std::string> members;
};

struct Manifest {
    std::vector<std::string> commands;  // bare names, stored order
    PermissionSet default_set;
    std::map<std::string, Permission> permissions;  // by identifier, byte order
    std::map<std::string, PermissionSet> sets;      // further sets (none in this build)
};

// The seventeen manifests by plugin key ("core", "core:app", ..., "webdriver").
const std::map<std::string, Manifest>& manifests();

// "allow-" / "deny-" followed by the command with underscores written as hyphens.
std::string allow_identifier(const std::string& command);
std::string deny_identifier(const std::string& command);

}  // namespace moriv::permissions
