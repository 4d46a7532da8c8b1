/*
 * Turns capabilities into a table of allowed and denied commands, then judges each call of a page
 * against it. resolve follows every reference through the manifests with add_ref and stores one
 * record of window patterns per granted command. permission_table keeps the result for the
 * process, and decide uses lookup to sort a call into plugin command, own command or refusal. A
 * denial outweighs any grant.
 */
#include "shell/permissions/permissions.hpp"

#include <fnmatch.h>
#include <spdlog/spdlog.h>

#include <set>

#include "shell/permissions/manifests.hpp"

namespace moriv::permissions {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// "core:window" and "show" give "plugin:window|show"; a key without the "core:" prefix, such as
// "dialog", is used whole.
std::string full_name(const std::string& manifest_key, const std::string& command) {
    std::string_view plugin = manifest_key;
    if (plugin.starts_with("core:")) plugin.remove_prefix(5);
    return std::string(kPluginPrefix) + std::string(plugin) + "|" + command;
}

struct Grants {
    std::set<std::string> allowed, denied;
};

// Adds what one reference stands for to `out`, calling itself for the members of a set. On an
// error `out` may already hold part of the grants, so the caller must discard it.
std::expected<void, std::string> add_ref(const std::map<std::string, Manifest>& all, const std::string& manifest_key,
                                         const std::string& identifier, Grants& out, std::set<std::string>& visiting) {
    auto m = all.find(manifest_key);
    if (m == all.end()) return std::unexpected("unknown permission manifest " + manifest_key);
    const Manifest& manifest = m->second;

    auto add_set = [&](const PermissionSet& set) -> std::expected<void, std::string> {
        std::string self = manifest_key + ":" + set.identifier;
        // `visiting` holds only the sets on the current path, so a set may be reached twice by
        // separate branches, but one that leads back to itself ends in an error instead of endless
        // recursion.
        if (!visiting.insert(self).second) return std::unexpected("permission set " + self + " includes itself");
        for (const auto& member : set.members) {
            std::expected<void, std::string> r;
            // Splits at the last colon because manifest keys contain one too: "core:path:default"
            // becomes "core:path" and "default".
            if (auto colon = member.rfind(':'); colon != std::string::npos)
                r = add_ref(all, member.substr(0, colon), member.substr(colon + 1), out, visiting);
            else r = add_ref(all, manifest_key, member, out, visiting);
            if (!r) return r;
        }
        visiting.erase(self);
        return {};
    };

    if (identifier == manifest.default_set.identifier) return add_set(manifest.default_set);
    if (auto s = manifest.sets.find(identifier); s != manifest.sets.end()) return add_set(s->second);
    auto p = manifest.permissions.find(identifier);
    if (p == manifest.permissions.end())
        return std::unexpected("unknown permission " + manifest_key + ":" + identifier);
    for (const auto& c : p->second.allowed_commands) out.allowed.insert(full_name(manifest_key, c));
    for (const auto& c : p->second.denied_commands) out.denied.insert(full_name(manifest_key, c));
    return {};
}

}  // namespace

bool Pattern::matches(std::string_view label) const {
    // fnmatch needs a terminated string, which a string_view does not promise.
    std::string l(label);
    return fnmatch(glob_.c_str(), l.c_str(), 0) == 0;
}

std::expected<PermissionTable, std::string> resolve(const std::vector<Capability>& caps) {
    PermissionTable table;
    for (const auto& cap : caps) {
        // Collected per capability, so that its grants are tied to its own windows only.
        Grants grants;
        for (const auto& ref : cap.permissions) {
            std::set<std::string> visiting;
            if (auto r = add_ref(manifests(), ref.manifest, ref.identifier, grants, visiting); !r)
                return std::unexpected(r.error());
        }
        GrantRecord record;
        for (const auto& w : cap.windows) record.windows.emplace_back(w);
        for (const auto& c : grants.denied) table.denied[c].push_back(record);
        // A command both allowed and denied by one capability gets no allow record; a denial from
        // another capability is caught in lookup.
        for (const auto& c : grants.allowed)
            if (!grants.denied.contains(c)) table.allowed[c].push_back(record);
    }
    return table;
}

std::vector<const GrantRecord*> PermissionTable::lookup(std::string_view full_command, std::string_view window_label,
                                                        std::string_view webview_label, bool local_origin) const {
    std::vector<const GrantRecord*> out;
    std::string key(full_command);
    // Checked without regard to the record's windows: a denial anywhere applies to all labels.
    if (denied.contains(key)) return out;
    auto it = allowed.find(key);
    // Every grant is for local pages; a remote page matches none.
    if (it == allowed.end() || !local_origin) return out;
    for (const auto& r : it->second) {
        bool hit = false;
        for (const auto& p : r.webviews) hit = hit || p.matches(webview_label);
        for (const auto& p : r.windows) hit = hit || p.matches(window_label);
        // The pointers lead into this table and are valid only while it lives unchanged.
        if (hit) out.push_back(&r);
    }
    return out;
}

const PermissionTable& permission_table() {
    static const PermissionTable table = [] {
        auto t = resolve(capabilities());
        if (!t) {
            // Only a broken build gets here; refusing everything is the safe answer.
            spdlog::critical("permission table: {}", t.error());
            return PermissionTable{};
        }
        return std::move(*t);
    }();
    return table;
}

// The order matters: origin comes first, so a remote page is refused the app's own commands too.
// Names without the "plugin:" prefix are then passed on as Own without consulting the table.
Decision decide(const PermissionTable& table, std::string_view full_command, std::string_view window_label,
                std::string_view webview_label, bool local_origin) {
    auto refuse = [&] {
        return Decision{Decision::Refused, {}, {}, "Command " + std::string(full_command) + " not allowed by ACL"};
    };
    // Remote pages (the preview and academy views) may call nothing.
    if (!local_origin) return refuse();
    if (!full_command.starts_with(kPluginPrefix)) return Decision{Decision::Own, {}, std::string(full_command), {}};

    if (table.lookup(full_command, window_label, webview_label, local_origin).empty()) return refuse();
    // "plugin:window|show" leaves "window|show", which is cut at the bar into "window" and "show".
    std::string_view rest = full_command.substr(kPluginPrefix.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos) return refuse();
    return Decision{Decision::Plugin, std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1)), {}};
}

Decision decide(std::string_view full_command, std::string_view window_label, std::string_view webview_label,
                bool local_origin) {
    return decide(permission_table(), full_command, window_label, webview_label, local_origin);
}

}  // namespace moriv::permissions
