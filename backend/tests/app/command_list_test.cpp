// The program lists its commands (name, thread, argument keys) and exits before anything starts:
// no display, no log line, no configuration folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "app/commands.hpp"
#include "lib/json.hpp"
#include "platform/process.hpp"
#include "shell/application.hpp"
#include "shell/permissions/permissions.hpp"

namespace fs = std::filesystem;
using moriv::Json;

namespace {

Json command_list() {
    fs::path config = fs::temp_directory_path() / ("moriv-list-" + std::to_string(::getpid()));
    moriv::platform::ProcessOptions launch{{MORIV_BINARY, "--list-commands"},
                                           std::nullopt,
                                           {{"DISPLAY", ""}, {"XDG_CONFIG_HOME", config.string()}},
                                           std::nullopt,
                                           std::chrono::seconds(20)};
    auto r = moriv::platform::run_process(launch);
    EXPECT_TRUE(r.has_value());
    if (!r) return Json::array();
    EXPECT_EQ(r->status, 0) << r->err;
    EXPECT_EQ(r->err, "");
    EXPECT_FALSE(fs::exists(config));
    Json list = Json::parse(r->out, nullptr, false);
    EXPECT_TRUE(list.is_object()) << r->out;
    return list.is_object() ? list : Json::object();
}

Json listed(const char* part) {
    Json list = command_list();
    EXPECT_TRUE(list.contains(part) && list[part].is_array()) << part;
    return list.contains(part) && list[part].is_array() ? list[part] : Json::array();
}

Json listed_commands() { return listed("commands"); }

}  // namespace

TEST(CommandList, NamesThreadsAndKeys) {
    Json list = listed_commands();
    std::map<std::string, Json> by_name;
    std::string previous;
    for (const auto& c : list) {
        std::string name = c.at("name").get<std::string>();
        EXPECT_LT(previous, name) << "sorted by name, each once";
        previous = name;
        by_name[name] = c;
    }
    struct Case {
        const char* name;
        const char* runs;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"get_os_locale", "command", {}},
        {"resize_pty", "command", {"id", "cols", "rows"}},
        {"plugin:window|show", "main", {"label"}},
        {"plugin:window|get_all_windows", "main", {}},
        {"plugin:event|emit", "main", {"event", "payload"}},
        {"plugin:dialog|open", "main", {"options"}},
        {"plugin:shell|open", "main", {"path"}},
        {"plugin:path|resolve_directory", "main", {"directory"}},
        {"plugin:app|version", "main", {}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(by_name.contains(c.name)) << c.name;
        EXPECT_EQ(by_name[c.name].at("runs"), c.runs) << c.name;
        EXPECT_EQ(by_name[c.name].at("keys"), Json(c.keys)) << c.name;
    }
}

// Every shell command runs on the main thread and is granted to the main window: a command the
// permission table never lets through, or a misspelt name, would never be reached.
TEST(CommandList, ShellCommandsRunOnTheMainThreadAndAreGranted) {
    int shell_commands = 0;
    for (const auto& c : listed_commands()) {
        std::string name = c.at("name").get<std::string>();
        if (!name.starts_with("plugin:")) continue;
        ++shell_commands;
        EXPECT_EQ(c.at("runs"), "main") << name;
        auto d = moriv::permissions::decide(name, "main", "main", true);
        EXPECT_EQ(d.kind, moriv::permissions::Decision::Plugin) << name << ": " << d.refusal;
    }
    EXPECT_GT(shell_commands, 0);
}

// The other way round: every granted command is one the program declares, so a page's call of
// anything else is refused by the table rather than reaching the dispatcher as unknown.
TEST(CommandList, EveryGrantedCommandIsDeclared) {
    std::set<std::string> declared;
    for (const auto& c : listed_commands()) declared.insert(c.at("name").get<std::string>());
    std::vector<std::string> missing;
    for (const auto& [name, records] : moriv::permissions::permission_table().allowed)
        if (!declared.contains(name)) missing.push_back(name);
    EXPECT_EQ(missing, std::vector<std::string>{});
}

// The optional plugins' commands exist only when the plugin is enabled; the rest always.
TEST(CommandList, OptionalPluginsDeclareTheirCommandsOnlyWhenEnabled) {
    auto names = [](moriv::shell::Builder& b) {
        std::set<std::string> out;
        for (const auto& c : b.command_list()) out.insert(c.name);
        return out;
    };
    moriv::shell::Builder bare;
    auto without = names(bare);
    EXPECT_TRUE(without.contains("plugin:window|show"));
    EXPECT_TRUE(without.contains("plugin:event|emit"));
    EXPECT_FALSE(without.contains("plugin:dialog|open"));
    EXPECT_FALSE(without.contains("plugin:shell|open"));
    EXPECT_FALSE(without.contains("get_os_locale"));

    moriv::shell::Builder full;
    full.plugin("dialog").plugin("shell").invoke_handler(&moriv::register_all_commands);
    auto with = names(full);
    EXPECT_TRUE(with.contains("plugin:dialog|open"));
    EXPECT_TRUE(with.contains("plugin:shell|open"));
    EXPECT_TRUE(with.contains("get_os_locale"));
}

// The SSH, preview and git answers list their records, so the page's types for them are generated;
// the enums list their strings.
TEST(CommandList, AnswersNameTheirRecords) {
    std::map<std::string, Json> by_name;
    std::map<std::string, Json> records;
    for (const auto& c : listed_commands()) {
        by_name[c.at("name").get<std::string>()] = c;
        for (const auto& r : c.at("records")) records[r.at("name").get<std::string>()] = r;
    }
    auto record = [](const char* name) { return Json{{"record", name}}; };
    auto array = [](Json inner) { return Json{{"array", std::move(inner)}}; };
    const std::pair<const char*, Json> cases[] = {
        {"ssh_connect", record("SshActiveConnection")},
        {"ssh_connection_status", record("SshActiveConnection")},
        {"ssh_list_connections", array(record("SshActiveConnection"))},
        {"ssh_list_forwards", array(record("ActiveForward"))},
        {"ssh_list_key_files", array(record("KeyFile"))},
        {"preview_list_servers", array(record("ServerInfo"))},
        {"preview_server_logs", array(record("LogEntry"))},
        {"get_git_info", record("GitInfo")},
    };
    for (const auto& [name, answer] : cases) {
        ASSERT_TRUE(by_name.contains(name)) << name;
        EXPECT_EQ(by_name[name].at("answer"), answer) << name;
    }
    EXPECT_EQ(by_name["preview_start_server"].at("args").at("config"), record("ServerConfig"));
    EXPECT_EQ(by_name["preview_navigate"].at("args").at("bounds"), record("PreviewBounds"));

    auto field = [&](const std::string& rec, const std::string& key) {
        for (const auto& f : records[rec].at("fields"))
            if (f.at("key") == key) return f;
        return Json();
    };
    EXPECT_EQ(field("SshConnectionConfig", "authMethod").at("type"), Json({{"enum", {"key", "password", "agent"}}}));
    EXPECT_EQ(field("SshActiveConnection", "status").at("type"),
              Json({{"enum", {"connected", "connecting", "disconnected", "error"}}}));
    EXPECT_EQ(records["SshConnectionConfig"].at("absent"), "omit");
    EXPECT_EQ(field("GitInfo", "isGit"), Json({{"key", "isGit"}, {"type", "bool"}, {"optional", false}}));
    EXPECT_EQ(field("GitInfo", "changedCount").at("optional"), true);
}

// Every event the program sends is listed with its payload's type, once, sorted by name; the
// terminal's text is one event whether a local or an SSH terminal sends it.
TEST(CommandList, EventsNameTheirPayloads) {
    std::map<std::string, Json> by_name;
    std::map<std::string, Json> records;
    std::string previous;
    for (const auto& e : listed("events")) {
        std::string name = e.at("name").get<std::string>();
        EXPECT_LT(previous, name) << "sorted by name, each once";
        previous = name;
        by_name[name] = e.at("payload");
        for (const auto& r : e.at("records")) records[r.at("name").get<std::string>()] = r;
    }
    auto record = [](const char* name) { return Json{{"record", name}}; };
    const std::pair<const char*, Json> cases[] = {
        {"pty-output", record("PtyOutput")},
        {"pty-exit", record("PtyExit")},
        {"port-detected", record("PortDetected")},
        {"chat-chunk", record("ChatChunk")},
        {"ssh-connection-closed", record("SshConnectionClosed")},
        {"preview://server-log", record("PreviewServerLog")},
        {"updater://download-progress", record("UpdaterDownloadProgress")},
        {"fs-changed", "string"},
        {"git-changed", "string"},
        {"deep-link://new-url", Json{{"array", "string"}}},
        {"menu://settings", "null"},
        {"window://close-requested", "null"},
        {"preview://screenshot-result", "json"},
    };
    for (const auto& [name, payload] : cases) {
        ASSERT_TRUE(by_name.contains(name)) << name;
        EXPECT_EQ(by_name[name], payload) << name;
    }
    auto keys = [&](const char* rec) {
        std::vector<std::string> out;
        for (const auto& f : records[rec].at("fields")) out.push_back(f.at("key").get<std::string>());
        return out;
    };
    EXPECT_EQ(keys("PtyOutput"), (std::vector<std::string>{"data", "id"}));
    EXPECT_EQ(keys("SshConnectionClosed"), (std::vector<std::string>{"connectionId"}));
    EXPECT_EQ(keys("PreviewServerLog"), (std::vector<std::string>{"id", "entry"}));
    EXPECT_TRUE(records.contains("LogEntry")) << "a record inside a payload is listed with it";
}
