#pragma once
// One running program per user profile (its config and data folders): a later start hands its
// link, or just a request to be shown, to the running one over the session bus and ends. Without
// a session bus every start runs on its own.
#include <functional>
#include <optional>
#include <string>

namespace moriv::shell {

enum class InstanceRole {
    First,       // this process runs the program and receives the later starts
    HandedOver,  // a running instance got this start; this process ends
    Alone,       // no session bus: nothing to hand over to, nothing received
    NoAnswer,    // a running instance holds the name but did not answer in time; this process ends
};

// The bus name of the program for the current profile: `identifier` and a digest of the user's
// config and data folders, so test homes and other profiles each have their own.
std::string instance_id(const std::string& identifier);

// Links longer than this are not passed on.
inline constexpr std::size_t kMaxLinkLength = 4096;

// Claims `id` on the session bus, or hands `link` (a link of the program's scheme, the file: URL of
// a folder to open, or none) to the process that holds it. Call once, before the main loop runs.
InstanceRole claim_instance(const std::string& id, const std::optional<std::string>& link);

// Gives the name back once the program's loop has ended; later starts are then first ones.
void release_instance();

// Launcher tokens longer than this are not taken.
inline constexpr std::size_t kMaxStartupIdLength = 256;

// Later starts, received on the main thread while its loop runs: the link of the program's scheme
// (or a folder's file: URL) they carried, or none, and the launcher's token that lets the window
// be raised (the Wayland activation token, else the X11 startup id; empty when there was none or it
// was no sane text). Starts received before a handler is set wait for it.
void on_later_start(std::function<void(std::optional<std::string> link, std::string startup_id)> handler);

}  // namespace moriv::shell
