#pragma once
// The hop onto the GTK main thread, the only thread that may call GTK or WebKit.
#include <functional>

namespace moriv::shell {

// Runs a task on the GTK main thread: at once when already there, else queued for the main loop.
void run_on_main(std::function<void()> task);
// Runs a task on a later turn of the main loop, even when called there (e.g. inside a signal
// handler that must return first).
void queue_on_main(std::function<void()> task);
bool on_main_thread();

}  // namespace moriv::shell
