// The single instance rides on GApplication: the first start owns the bus name and exports the
// application's interface; a later one finds the name taken and calls "Open" (with its link) or
// "Activate" on the owner, then ends.
#include "shell/single_instance.hpp"

#include <gio/gio.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "updater/deep_link.hpp"

namespace moriv::shell {

namespace {

struct Receiver {
    GApplication* app = nullptr;
    std::function<void(std::optional<std::string>)> handler;
    std::vector<std::optional<std::string>> waiting;
};

Receiver& receiver() {
    static Receiver r;
    return r;
}

void received(std::optional<std::string> link) {
    auto& r = receiver();
    if (r.handler)
        r.handler(std::move(link));
    else
        r.waiting.push_back(std::move(link));
}

// Any process of the session may call "Open", so what arrives is checked again here: one link of
// the program's scheme, not too long; a start that carried anything else only raises the window.
std::optional<std::string> accepted_link(const std::string& uri) {
    if (uri.size() > kMaxLinkLength) return std::nullopt;
    return updater::deep_link_from_args({uri});
}

void on_open(GApplication*, gpointer files, gint n_files, gchar*, gpointer) {
    auto** list = static_cast<GFile**>(files);
    std::optional<std::string> link;
    if (n_files == 1) {
        char* uri = g_file_get_uri(list[0]);
        if (uri) link = accepted_link(uri);
        g_free(uri);
    }
    spdlog::info("Later start: {} file(s), {}", n_files, link ? "a link of our scheme" : "no link taken");
    received(std::move(link));
}

void on_activate(GApplication*, gpointer) {
    spdlog::info("Later start: no link");
    received(std::nullopt);
}

std::optional<std::uint32_t> owner_pid(GDBusConnection* bus, const std::string& name) {
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                              "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()),
                                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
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
        if (!pid || *pid != static_cast<std::uint32_t>(::getpid())) return;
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

    GApplication* app = g_application_new(id.c_str(), G_APPLICATION_HANDLES_OPEN);
    g_signal_connect(app, "open", G_CALLBACK(on_open), nullptr);
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
    if (!g_application_register(app, nullptr, &error)) {
        spdlog::warn("Single instance: cannot register ({})", error ? error->message : "unknown");
        if (error) g_error_free(error);
        g_object_unref(app);
        g_object_unref(bus);
        return InstanceRole::Alone;
    }
    if (!g_application_get_is_remote(app)) {
        receiver().app = app;
        g_object_unref(bus);
        return InstanceRole::First;
    }

    if (link && link->size() <= kMaxLinkLength) {
        GFile* file = g_file_new_for_uri(link->c_str());
        g_application_open(app, &file, 1, "");
        g_object_unref(file);
    } else {
        g_application_activate(app);
    }
    // The calls expect no reply: they only have to be written before the process ends.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    spdlog::info("Handed the start to the running instance ({})", link && link->size() <= kMaxLinkLength ? "a link of our scheme" : "no link");
    g_object_unref(app);
    g_object_unref(bus);
    return InstanceRole::HandedOver;
}

void on_later_start(std::function<void(std::optional<std::string> link)> handler) {
    auto& r = receiver();
    r.handler = std::move(handler);
    if (!r.handler) return;
    auto waiting = std::move(r.waiting);
    r.waiting.clear();
    for (auto& link : waiting) r.handler(std::move(link));
}

}  // namespace moriv::shell
