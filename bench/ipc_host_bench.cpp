// The host's own work for one page call, without WebKit: what the app does between receiving the
// message text and handing back the answer text, step by step, so a page-call round trip can be
// split into the platform's part and ours.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "lib/command.hpp"
#include "lib/state_registry.hpp"
#include "lib/work_queue.hpp"
#include "platform/locale.hpp"
#include "shell/command_thread.hpp"
#include "shell/ipc_message.hpp"
#include "shell/permissions/permissions.hpp"

using namespace moriv;

namespace {

const std::string kMessage = R"({"key":"0123456789abcdef0123456789abcdef","cmd":"get_os_locale","args":{}})";

std::string locale_answer() { return platform::preferred_ui_language(); }

std::string envelope(const Answer& a) {
    Json out = a ? Json{{"ok", *a}} : Json{{"err", a.error()}};
    return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::unique_ptr<CommandRegistry> registry(Executors ex) {
    auto r = std::make_unique<CommandRegistry>(std::make_shared<StateRegistry>(), AppHandle(), std::move(ex));
    r->add("get_os_locale", Runs::Command, &locale_answer);
    return r;
}

void parse_message(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(shell::parse_ipc_message(kMessage));
}
BENCHMARK(parse_message);

// A file save of 1 MB of text: the parse, and the same text holding one lone surrogate escape
// (read as U+FFFD, which costs a copy of the message).
std::string save_message(bool lone_surrogate) {
    std::string content(1u << 20, 'a');
    if (lone_surrogate) content.replace(content.size() / 2, 6, "\\ud800");
    return R"({"key":"0123456789abcdef0123456789abcdef","cmd":"write_file","args":{"path":"/tmp/x","content":")" +
           content + "\"}}";
}

void parse_save_message(benchmark::State& state) {
    const std::string text = save_message(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(shell::parse_ipc_message(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(parse_save_message)->Arg(0)->Arg(1);

void permission_decision(benchmark::State& state) {
    (void)permissions::permission_table();  // built once at start in the app
    for (auto _ : state) benchmark::DoNotOptimize(permissions::decide("get_os_locale", "main", "main", true));
}
BENCHMARK(permission_decision);

void answer_text(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(envelope(Json("en")));
}
BENCHMARK(answer_text);

// Parse, decide, dispatch and answer, all on the calling thread.
void whole_call_inline(benchmark::State& state) {
    auto r = registry(inline_executors());
    for (auto _ : state) {
        auto m = shell::parse_ipc_message(kMessage);
        benchmark::DoNotOptimize(permissions::decide(m->cmd, "main", "main", true));
        std::string text;
        r->dispatch(m->cmd, std::move(m->payload), [&](Answer a) { text = envelope(a); });
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(whole_call_inline);

// The same with the command on the app's serial command thread and the answer waited for here:
// the thread hop there and back (the app's way back is the GLib main loop instead of a condition).
void whole_call_command_thread(benchmark::State& state) {
    auto commands = shell::make_command_thread();
    WorkQueue& q = *commands;
    Executors ex = inline_executors();
    ex.command = [&q](Task t) { q.post(std::move(t)); };
    auto r = registry(ex);
    std::mutex m;
    std::condition_variable cv;
    for (auto _ : state) {
        auto msg = shell::parse_ipc_message(kMessage);
        benchmark::DoNotOptimize(permissions::decide(msg->cmd, "main", "main", true));
        bool done = false;
        std::string text;
        r->dispatch(msg->cmd, std::move(msg->payload), [&](Answer a) {
            std::string t = envelope(a);
            std::lock_guard<std::mutex> l(m);
            text = std::move(t);
            done = true;
            cv.notify_one();
        });
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return done; });
        benchmark::DoNotOptimize(text);
    }
    q.shutdown();
}
BENCHMARK(whole_call_command_thread)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
