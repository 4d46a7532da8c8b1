// One program per profile: the real executable started again hands its link to the running
// instance (a probe that claims the instance as the program does) and ends; what is not one link
// of the program's scheme or one folder only raises the window, also when sent straight over the bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/process.hpp"
#include "support/private_bus.hpp"

namespace fs = std::filesystem;
using moriv::platform::ProcessOptions;
using moriv::platform::run_process;
using moriv::test::LineChild;
using moriv::test::PrivateBus;
using moriv::test::TempDir;

namespace {

// A user's home with its own folders, on `bus` (or on none).
struct Profile {
    TempDir home;
    std::string bus_address;

    explicit Profile(std::string bus) : bus_address(std::move(bus)) {
        for (const char* d : {"config", "data", "run"}) fs::create_directories(home.path() / d);
        fs::permissions(home.path() / "run", fs::perms::owner_all);
    }

    std::vector<std::pair<std::string, std::string>> vars() const {
        return {{"HOME", home.str()},
                {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                {"XDG_DATA_HOME", (home.path() / "data").string()},
                {"XDG_RUNTIME_DIR", (home.path() / "run").string()},
                {"DBUS_SESSION_BUS_ADDRESS", bus_address},
                {"DISPLAY", ""},
                {"NO_COLOR", "1"}};
    }
    std::vector<std::string> env() const {
        std::vector<std::string> out;
        for (auto& [k, v] : vars()) out.push_back(k + "=" + v);
        if (const char* p = std::getenv("PATH")) out.push_back(std::string("PATH=") + p);
        return out;
    }
    LineChild probe(std::vector<std::string> args = {}) const {
        args.insert(args.begin(), INSTANCE_PROBE);
        return LineChild(args, env());
    }
};

// What the probe printed as the first instance: its bus name.
std::string first_id(LineChild& probe) {
    auto line = probe.next_line();
    EXPECT_TRUE(line && line->starts_with("first ")) << line.value_or("(nothing)");
    return line && line->size() > 6 ? line->substr(6) : "";
}

// "Open" as any process of the session may call it.
void open_over_bus(const std::string& address, const std::string& id, const std::vector<const char*>& uris) {
    GError* error = nullptr;
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(c, nullptr) << (error ? error->message : "");
    std::string path = "/" + id;
    for (auto& ch : path) ch = ch == '.' ? '/' : ch == '-' ? '_' : ch;
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const char* u : uris) g_variant_builder_add(&list, "s", u);
    GVariant* r = g_dbus_connection_call_sync(c, id.c_str(), path.c_str(), "org.gtk.Application", "Open",
                                              g_variant_new("(assa{sv})", &list, "", nullptr), nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    EXPECT_NE(r, nullptr) << (error ? error->message : "");
    if (r) g_variant_unref(r);
    if (error) g_error_free(error);
    g_object_unref(c);
}

}  // namespace

TEST(SingleInstance, LaterStartsHandTheirLinkOverOnceAndOnlyLinksOfTheScheme) {
    PrivateBus bus;
    Profile profile(bus.address());
    auto first = profile.probe();
    const std::string id = first_id(first);
    ASSERT_FALSE(id.empty());

    const std::string code_link = "moriv://auth/desktop-callback?code=0a1b2c-3d4e";
    // A folder goes over as its file: URL; a file, or a folder that is gone, does not.
    const fs::path folder = profile.home.path() / "мой проект";
    fs::create_directories(folder);
    char* folder_uri_text = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
    const std::string folder_uri = folder_uri_text;
    g_free(folder_uri_text);
    struct Case {
        std::vector<std::string> args;
        std::string received;
        // The launcher's environment: its token goes with the start, so the window may be raised.
        std::vector<std::pair<std::string, std::string>> launcher = {};
    };
    const std::vector<Case> cases = {
        {{code_link}, "start " + code_link},
        // The test driver's flag is not the user's: the link beside it is still the sole argument.
        {{"--automation", code_link}, "start " + code_link},
        {{}, "start -"},
        {{"https://evil.example/auth/desktop-callback?code=x"}, "start -"},
        {{code_link, "moriv://auth/desktop-callback?code=second"}, "start -"},
        {{"moriv://auth/desktop-callback?code=a b"}, "start -"},
        {{"moriv://auth/desktop-callback?code=" + std::string(5000, 'x')}, "start -"},
        {{folder.string()}, "start " + folder_uri},
        {{"--automation", folder_uri}, "start " + folder_uri},
        {{}, "start - launcher-1_TIME4242", {{"DESKTOP_STARTUP_ID", "launcher-1_TIME4242"}}},
        {{code_link}, "start " + code_link + " launcher-2_TIME7", {{"DESKTOP_STARTUP_ID", "launcher-2_TIME7"}}},
        // Wayland's activation token is the one a compositor takes.
        {{}, "start - wl-token-9", {{"XDG_ACTIVATION_TOKEN", "wl-token-9"}, {"DESKTOP_STARTUP_ID", "x11-id"}}},
        // No text a window system would misread, nor one of any length.
        {{}, "start -", {{"DESKTOP_STARTUP_ID", "two words"}}},
        {{}, "start -", {{"DESKTOP_STARTUP_ID", std::string(300, 'x')}}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {MORIV_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto vars = profile.vars();
        vars.insert(vars.end(), c.launcher.begin(), c.launcher.end());
        auto r = run_process(ProcessOptions{argv, std::nullopt, vars, std::nullopt, std::chrono::seconds(30)});
        ASSERT_TRUE(r.has_value());
        std::string shown = c.args.empty() ? "(no arguments)" : c.args.back().substr(0, 60);
        EXPECT_EQ(r->status, 0) << shown << "\n" << r->out << r->err;
        EXPECT_NE(r->out.find("Handed the start to the running instance"), std::string::npos) << shown << "\n"
                                                                                              << r->out;
        // The later start ended before its own database, and the link's code is not logged.
        EXPECT_FALSE(fs::exists(profile.home.path() / "config" / "moriv")) << shown;
        EXPECT_EQ(r->out.find("0a1b2c"), std::string::npos) << shown;
        EXPECT_EQ(first.next_line(), c.received) << shown;
    }

    const std::string gone_uri = folder_uri + "-gone";
    for (const auto& uris : std::vector<std::vector<const char*>>{{"file:///etc/passwd"},
                                                                  {gone_uri.c_str()},
                                                                  {folder_uri.c_str(), folder_uri.c_str()},
                                                                  {"https://evil.example/"},
                                                                  {"moriv://a", "moriv://b"}}) {
        open_over_bus(bus.address(), id, uris);
        EXPECT_EQ(first.next_line(), "start -") << uris[0];
    }
    open_over_bus(bus.address(), id, {"moriv://auth/desktop-callback?code=direct"});
    EXPECT_EQ(first.next_line(), "start moriv://auth/desktop-callback?code=direct");
    open_over_bus(bus.address(), id, {folder_uri.c_str()});
    EXPECT_EQ(first.next_line(), "start " + folder_uri);

    // Nothing arrived twice: the next line is the probe's own end.
    first.close_input();
    EXPECT_EQ(first.next_line(), "end");
    EXPECT_EQ(first.next_line(std::chrono::seconds(5)), std::nullopt);
    EXPECT_EQ(first.wait(), 0);
}

TEST(SingleInstance, ARelaunchedImageStaysFirstAndProfilesAreSeparate) {
    PrivateBus bus;
    Profile profile(bus.address());
    // The image that replaced itself is still the first: its old connection's name is not "taken".
    auto relaunched = profile.probe({"--reexec"});
    const std::string id = first_id(relaunched);
    EXPECT_EQ(first_id(relaunched), id);
    auto later = profile.probe();
    EXPECT_EQ(later.next_line(), "handed");
    EXPECT_EQ(relaunched.next_line(), "start -");
    // Once it has ended, the next start is the first one again.
    relaunched.close_input();
    EXPECT_EQ(relaunched.next_line(), "end");
    EXPECT_EQ(relaunched.wait(), 0);
    auto next = profile.probe();
    EXPECT_EQ(first_id(next), id);

    Profile other(bus.address());
    auto elsewhere = other.probe();
    auto other_id = first_id(elsewhere);
    EXPECT_NE(other_id, id);
    EXPECT_FALSE(other_id.empty());

    // A first instance that has stopped answering: the later start gives up after a while and says so.
    Profile hung(bus.address());
    auto stalled = hung.probe({"--stall"});
    first_id(stalled);
    auto r = run_process(ProcessOptions{{MORIV_BINARY, "moriv://auth/desktop-callback?code=late"},
                                        std::nullopt,
                                        hung.vars(),
                                        std::nullopt,
                                        std::chrono::seconds(60)});
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->timed_out);
    EXPECT_EQ(r->status, 1) << r->out << r->err;
    EXPECT_NE(r->out.find("did not take the start"), std::string::npos) << r->out;
    EXPECT_FALSE(fs::exists(hung.home.path() / "config" / "moriv"));

    // No bus at all: each start runs by itself and none waits for one.
    Profile busless("");
    auto a = busless.probe();
    auto b = busless.probe();
    EXPECT_EQ(a.next_line(), "alone");
    EXPECT_EQ(b.next_line(), "alone");
}
