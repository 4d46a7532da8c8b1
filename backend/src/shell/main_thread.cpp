/*
 * Hands tasks to the thread that owns GLib's default main context, each held in a heap MainTask
 * that the loop runs once and then frees.
 */
#include "shell/main_thread.hpp"

#include <glib.h>
#include <spdlog/spdlog.h>

#include <exception>

namespace moriv::shell {

namespace {

struct MainTask {
    std::function<void()> fn;
};

// A std::exception is caught and logged here, as it must not unwind through GLib's C frames.
gboolean run_main_task(gpointer data) {
    auto* t = static_cast<MainTask*>(data);
    try {
        t->fn();
    } catch (const std::exception& e) {
        spdlog::error("main-thread task failed: {}", e.what());
    }
    return G_SOURCE_REMOVE;
}

void free_main_task(gpointer data) { delete static_cast<MainTask*>(data); }

}  // namespace

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

void run_on_main(std::function<void()> task) {
    // Run directly, a task that throws does so into the caller.
    if (on_main_thread()) {
        task();
        return;
    }
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_main_task, new MainTask{std::move(task)},
                               free_main_task);
}

void queue_on_main(std::function<void()> task) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_main_task, new MainTask{std::move(task)}, free_main_task);
}

}  // namespace moriv::shell
