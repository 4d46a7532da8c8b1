// The single instance rides on GApplication: the first start owns the bus name and exports the
// application's interface; a later one finds the name taken and calls "Open" (with its link) or
// "Activate" on the owner, then ends.
#include "shell/single_instance.hpp"

#include <gio/gio.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.hpp"
#include "shell/deep_link.hpp"

namespace moriv::shell {

namespace {

struct Waiting {
    std::optional<std::string> link;
    std::string startup_id;
};

struct Receiver {
    GApplication* app = nullptr;
    std::function<void(std::optional<std::string>, std::string)> handler;
    std::vector<Waiting> waiting;
    // The launcher's token of the start under way, taken from the call's platform data.
    std::string startup_id;
};

Receiver& receiver() {
    static Receiver r;
    return r;
}

void received(std::optional<std::string> link) {
    auto& r = receiver();
    std::string id = std::exchange(r.startup_id, {});
    if (r.handler) r.handler(std::move(link), std::move(id));
    else r.waiting.push_back({std::move(link), std::move(id)});
}

// A token is handed to the window system as it is: printable ASCII of a sane length, or nothing.
std::string accepted_startup_id(const char* id) {
    if (!id) return {};
    std::string_view v(id);
    if (v.empty() || v.size() > kMaxStartupIdLength) return {};
    for (char c : v)
        if (c < 0x21 || c > 0x7e) return {};
    return std::string(v);
}

// GApplication hands a call's platform data to this virtual method only, just before the
// "activate" or "open" it carries; the Wayland activation token is preferred to the X11 id.
struct Instance {
    GApplication parent;
};
struct InstanceClass {
    GApplicationClass parent_class;
};
G_DEFINE_TYPE(Instance, moriv_instance, G_TYPE_APPLICATION)

void moriv_instance_before_emit(GApplication* app, GVariant* platform_data) {
    G_APPLICATION_CLASS(moriv_instance_parent_class)->before_emit(app, platform_data);
    const char* token = nullptr;
    if (!g_variant_lookup(platform_data, "activation-token", "&s", &token))
        g_variant_lookup(platform_data, "desktop-startup-id", "&s", &token);
    receiver().startup_id = accepted_startup_id(token);
}

void moriv_instance_class_init(InstanceClass* klass) {
    G_APPLICATION_CLASS(klass)->before_emit = moriv_instance_before_emit;
}

void moriv_instance_init(Instance*) {}

// Any process of the session may call "Open", so what arrives is checked again here: one link of
// the program's scheme, or a local folder (a start with a folder to open), not too long; a start
// that carried anything else only raises the window.
std::optional<std::string> accepted_link(GFile* file) {
    char* uri = g_file_get_uri(file);
    if (!uri) return std::nullopt;
    std::string text = uri;
    g_free(uri);
    if (text.size() > kMaxLinkLength) return std::nullopt;
    if (auto link = deep_link_from_args({text})) return link;
    if (g_file_is_native(file) && text.starts_with("file://") &&
        g_file_query_file_type(file, G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_DIRECTORY)
        return text;
    return std::nullopt;
}

void on_open(GApplication*, gpointer files, gint n_files, gchar*, gpointer) {
    auto** list = static_cast<GFile**>(files);
    std::optional<std::string> link;
    if (n_files == 1) link = accepted_link(list[0]);
    spdlog::info("Later start: {} file(s), {}", n_files,
                 !link                        ? "no link taken"
                 : link->starts_with("file:") ? "a folder"
                                              : "a link of our scheme");
    received(std::move(link));
}

void on_activate(GApplication*, gpointer) {
    spdlog::info("Later start: no link");
    received(std::nullopt);
}

std::optional<std::uint32_t> owner_pid(GDBusConnection* bus, const std::string& name) {
    GVariant* r = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
        g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!r) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(r, "(u)", &pid);
    g_variant_unref(r);
    return pid;
}

// After an update the program replaces its own image (same process id); the bus may not have
// noticed yet that the old image's connection is gone, and its name would look taken.
void wait_out_previous_image(GDBusConnection* bus, const std::string& id) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        auto pid = owner_pid(bus, id);
        if (!pid || *pid != static_cast<std::uint32_t>(platform::current_process_id())) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The session's bus as its address or the runtime folder names it; never one started for the
// occasion (GLib would otherwise launch a bus daemon of its own on an X display).
bool session_bus_known() {
    if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
    std::string socket = std::string(g_get_user_runtime_dir()) + "/bus";
    return g_file_test(socket.c_str(), G_FILE_TEST_EXISTS);
}

// "Open" with the link, or "Activate", on the running instance, waiting for its answer.
bool hand_over(GDBusConnection* bus, const std::string& id, const std::optional<std::string>& link, GError** error) {
    std::string path = "/" + id;
    for (auto& c : path) c = c == '.' ? '/' : c == '-' ? '_' : c;
    GVariantBuilder platform;
    g_variant_builder_init(&platform, G_VARIANT_TYPE("a{sv}"));
    // The launcher's token goes with the start, so the window system lets the running one raise
    // its window (X11 startup notification, Wayland activation).
    if (const char* startup = g_getenv("DESKTOP_STARTUP_ID"); startup && *startup)
        g_variant_builder_add(&platform, "{sv}", "desktop-startup-id", g_variant_new_string(startup));
    if (const char* token = g_getenv("XDG_ACTIVATION_TOKEN"); token && *token)
        g_variant_builder_add(&platform, "{sv}", "activation-token", g_variant_new_string(token));
    GVariant* params = nullptr;
    if (link) {
        GVariantBuilder uris;
        g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&uris, "s", link->c_str());
        params = g_variant_new("(assa{sv})", &uris, "", &platform);
    } else {
        params = g_variant_new("(a{sv})", &platform);
    }
    GVariant* r =
        g_dbus_connection_call_sync(bus, id.c_str(), path.c_str(), "org.gtk.Application", link ? "Open" : "Activate",
                                    params, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 15000, nullptr, error);
    if (!r) return false;
    g_variant_unref(r);
    return true;
}

}  // namespace

std::string instance_id(const std::string& identifier) {
    std::string profile = std::string(g_get_user_config_dir()) + "\n" + g_get_user_data_dir();
    char* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, profile.c_str(), -1);
    std::string id = identifier + ".p" + std::string(digest).substr(0, 16);
    g_free(digest);
    return id;
}

InstanceRole claim_instance(const std::string& id, const std::optional<std::string>& link) {
    if (!g_application_id_is_valid(id.c_str())) {
        spdlog::warn("Single instance: {} is not a valid application id", id);
        return InstanceRole::Alone;
    }
    if (!session_bus_known()) {
        spdlog::info("Single instance: no session bus");
        return InstanceRole::Alone;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        spdlog::info("Single instance: no session bus ({})", error ? error->message : "unknown");
        if (error) g_error_free(error);
        return InstanceRole::Alone;
    }
    // A session bus that goes away must not end the program with the user's work in it.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    wait_out_previous_image(bus, id);
    const std::optional<std::string> passed = link && link->size() <= kMaxLinkLength ? link : std::nullopt;

    // The owner may be ending just as this start looks: then the name is free on the next turn.
    InstanceRole role = InstanceRole::Alone;
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto* app = G_APPLICATION(g_object_new(moriv_instance_get_type(), "application-id", id.c_str(), "flags",
                                               G_APPLICATION_HANDLES_OPEN, nullptr));
        g_signal_connect(app, "open", G_CALLBACK(on_open), nullptr);
        g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
        if (!g_application_register(app, nullptr, &error)) {
            spdlog::warn("Single instance: cannot register ({})", error ? error->message : "unknown");
            g_clear_error(&error);
            g_object_unref(app);
            // Registering asks a running owner for its actions: one that never answers is still there.
            if (owner_pid(bus, id)) {
                spdlog::warn("Single instance: the running instance did not take the start (it does not answer)");
                role = InstanceRole::NoAnswer;
            }
            break;
        }
        if (!g_application_get_is_remote(app)) {
            receiver().app = app;
            role = InstanceRole::First;
            break;
        }
        g_object_unref(app);
        if (hand_over(bus, id, passed, &error)) {
            spdlog::info("Handed the start to the running instance ({})", !passed ? "no link"
                                                                          : passed->starts_with("file:")
                                                                              ? "a folder"
                                                                              : "a link of our scheme");
            role = InstanceRole::HandedOver;
            break;
        }
        const bool timed_out = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        spdlog::warn("Single instance: the running instance did not take the start ({})",
                     error ? error->message : "unknown");
        g_clear_error(&error);
        if (timed_out) {
            role = InstanceRole::NoAnswer;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    g_object_unref(bus);
    return role;
}

void release_instance() {
    auto& r = receiver();
    r.handler = nullptr;
    if (!r.app) return;
    // Given back at once, so a start right after this one ends is the next first one.
    if (GDBusConnection* bus = g_application_get_dbus_connection(r.app)) {
        GVariant* v =
            g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "ReleaseName", g_variant_new("(s)", g_application_get_application_id(r.app)),
                                        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (v) g_variant_unref(v);
    }
}

void on_later_start(std::function<void(std::optional<std::string> link, std::string startup_id)> handler) {
    auto& r = receiver();
    r.handler = std::move(handler);
    if (!r.handler) return;
    auto waiting = std::move(r.waiting);
    r.waiting.clear();
    for (auto& w : waiting) r.handler(std::move(w.link), std::move(w.startup_id));
}

}  // namespace moriv::shell
