/*
 * The constructor builds everything in one fixed order, and each step needs the one before: the
 * configuration file, the bus, its address in the environment, this process's connection, then the
 * keyring daemon. Both daemons are direct children, known by their pids, and keep their files in
 * one temporary directory. Starting or stopping the keyring returns after the bus confirms that
 * the name org.freedesktop.secrets has gained or lost its owner. The destructor takes things down
 * in reverse order.
 */
#pragma once
// A private Secret Service for the credential tests: a D-Bus session bus of its own (no service
// activation, so nothing else on the machine is started or touched) and gnome-keyring-daemon on
// it, its login keyring created and unlocked with a throwaway password. The process's session
// bus address points at it before anything connects.
#include <fcntl.h>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace moriv::test {

// Create it before other code in the process asks GLib for the session bus, because GLib shares
// one such connection. After construction the keyring can be stopped and started again on the same
// bus.
class PrivateKeyring {
public:
    PrivateKeyring() {
        for (const char* d : {"home", "data", "run"}) std::filesystem::create_directories(dir_ / d);
        // XDG_RUNTIME_DIR must be accessible to its owner alone, whatever mode the umask gave the
        // new directory.
        std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before the bus reads it.
        std::ofstream(dir_ / "bus.conf")
            << "<busconfig><type>session</type><listen>unix:dir=" << dir_.str()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>";
        // Fills address_, which the environment variable and the keyring's child environment both
        // need.
        start_bus();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus_) throw std::runtime_error(error ? error->message : "no bus");
        // Stopping the bus at the end must not end the test program.
        g_dbus_connection_set_exit_on_close(bus_, FALSE);
        // Comes last because waiting for the name uses bus_.
        start_keyring();
    }
    ~PrivateKeyring() {
        secret_service_disconnect();
        // Does nothing if stop_keyring already ran, since that left the pid at -1.
        stop(keyring_);
        if (bus_) g_object_unref(bus_);
        stop(bus_pid_);
    }

    // The Secret Service goes away, as on a desktop without one.
    void stop_keyring() {
        secret_service_disconnect();
        stop(keyring_);
        // The process is already reaped here, but the bus may still have to notice the closed
        // connection.
        wait_for_owner(false);
    }
    void start_keyring() {
        auto env = child_env();
        int in[2];
        // Close-on-exec keeps the write end out of the daemon. With its own copy open, the daemon
        // would never see the end of its input.
        if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        // Staying in the foreground keeps the spawned pid valid for stop; --unlock reads the
        // password from standard input until it ends.
        std::vector<std::string> args = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"};
        keyring_ = spawn(args, env, &fa);
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        const std::string password = "throwaway-test-password";
        (void)!::write(in[1], password.data(), password.size());
        ::close(in[1]);
        wait_for_owner(true);
        // Drops libsecret's cached proxy, so the next call looks up the daemon just started.
        secret_service_disconnect();
    }

private:
    // Waits for the exit, so no zombie is left. The guard matters because kill treats 0 and -1 as
    // groups of processes.
    static void stop(pid_t& pid) {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }

    // This is the child's whole environment: apart from PATH nothing is inherited, so the daemon
    // cannot find the user's real keyrings.
    std::vector<std::string> child_env() const {
        std::vector<std::string> env = {"HOME=" + (dir_ / "home").string(), "XDG_DATA_HOME=" + (dir_ / "data").string(),
                                        "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                                        "DBUS_SESSION_BUS_ADDRESS=" + address_};
        if (const char* p = std::getenv("PATH")) env.push_back(std::string("PATH=") + p);
        return env;
    }

    static pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       posix_spawn_file_actions_t* fa) {
        // The pointers borrow from args and env, which outlive the call; both arrays must end in a
        // null pointer.
        std::vector<char*> argv, envp;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, args[0].c_str(), fa, nullptr, argv.data(), envp.data()) != 0)
            throw std::runtime_error("cannot start " + args[0]);
        return pid;
    }

    void start_bus() {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The duplicate on descriptor 3 stays open across exec and matches --print-address=3.
        posix_spawn_file_actions_adddup2(&fa, out[1], 3);
        std::vector<std::string> args = {"dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(), "--nofork",
                                         "--print-address=3"};
        std::vector<std::string> env;
        if (const char* p = std::getenv("PATH")) env.push_back(std::string("PATH=") + p);
        bus_pid_ = spawn(args, env, &fa);
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        // The parent's write end is closed by now, so a bus that dies early ends the loop instead
        // of blocking it.
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
        ::close(out[0]);
        if (address_.empty()) throw std::runtime_error("the bus printed no address");
    }

    // Polls for up to 20 seconds and throws if the state is not reached.
    void wait_for_owner(bool wanted) {
        auto owned = [&] {
            GVariant* r = g_dbus_connection_call_sync(
                bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
                nullptr, nullptr);
            // A failed call counts as having no owner.
            gboolean has = FALSE;
            if (r) {
                g_variant_get(r, "(b)", &has);
                g_variant_unref(r);
            }
            return static_cast<bool>(has) == wanted;
        };
        if (!eventually(owned, std::chrono::seconds(20)))
            throw std::runtime_error("the Secret Service did not change state");
    }

    TempDir dir_;
    std::string address_;
    pid_t bus_pid_ = -1;
    pid_t keyring_ = -1;
    GDBusConnection* bus_ = nullptr;
};

}  // namespace moriv::test
