// A stand-in for the running program in the single-instance tests: claims the instance of the
// current profile exactly as the program does and prints what it becomes ("first <id>", "handed",
// "alone"); as the first it then prints one line per later start ("start <link>" or "start -",
// then the launcher's token when there was one)
// until its standard input closes. With --reexec it replaces its own image once after claiming,
// as the updater's relaunch does; with --stall it never runs its loop, as a hung program would not.
#include <glib-unix.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "shell/single_instance.hpp"

using namespace moriv::shell;

int main(int argc, char** argv) {
    // Standard output is the test's to read.
    spdlog::set_level(spdlog::level::off);
    const std::string id = instance_id("com.moriv.ide");
    auto role = claim_instance(id, std::nullopt);
    if (role == InstanceRole::HandedOver) {
        std::puts("handed");
        return 0;
    }
    if (role == InstanceRole::Alone) {
        std::puts("alone");
        return 0;
    }
    std::printf("first %s\n", id.c_str());
    std::fflush(stdout);
    if (argc > 1 && std::strcmp(argv[1], "--reexec") == 0) {
        char* again[] = {argv[0], nullptr};
        ::execv(argv[0], again);
        return 127;
    }

    if (argc > 1 && std::strcmp(argv[1], "--stall") == 0) {
        char buf[256];
        while (::read(0, buf, sizeof buf) > 0) {}
        return 0;
    }

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    on_later_start([](std::optional<std::string> link, std::string startup_id) {
        std::printf("start %s%s%s\n", link ? link->c_str() : "-", startup_id.empty() ? "" : " ", startup_id.c_str());
        std::fflush(stdout);
    });
    g_unix_fd_add(
        0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        +[](gint fd, GIOCondition, gpointer loop) -> gboolean {
            char buf[256];
            if (::read(fd, buf, sizeof buf) > 0) return G_SOURCE_CONTINUE;
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    release_instance();
    std::puts("end");
    return 0;
}
