#include "lib/command.hpp"

#include <spdlog/spdlog.h>

namespace moriv {

Executors inline_executors() {
    auto now = [](Task t) { t(); };
    return {now, now, now};
}

namespace detail {
std::string missing_key(const std::string& command, const std::string& key) {
    return "command " + command + " missing required key " + key;
}
std::string bytes_payload(const std::string& command, const std::string& key) {
    return "command " + command + " expected a value for key " + key + " but the IPC call used a bytes payload";
}
std::string invalid_args(const std::string& key, const std::string& command, const std::string& cause) {
    return "invalid args `" + key + "` for command `" + command + "`: " + cause;
}
}  // namespace detail

void CommandRegistry::run(const std::string& name, const Entry& e, const Payload& payload,
                          const Responder& respond) const {
    Answer answer;
    try {
        detail::CallContext ctx{name, payload, e.keys, *states_, app_};
        answer = e.call(ctx);
    } catch (const std::exception& ex) {
        spdlog::error("command {} failed: {}", name, ex.what());
        answer = std::unexpected(std::string(ex.what()));
    } catch (...) {
        spdlog::error("command {} failed with an unknown exception", name);
        answer = std::unexpected(std::string("command failed"));
    }
    respond(std::move(answer));
}

bool CommandRegistry::dispatch(const std::string& name, Payload payload, Responder respond) const {
    auto it = commands_.find(name);
    if (it == commands_.end()) return false;
    const Entry* e = &it->second;
    auto task = [this, e, name = it->first, payload = std::move(payload), respond = std::move(respond)]() {
        run(name, *e, payload, respond);
    };
    switch (e->runs) {
        case Runs::Main: executors_.main(std::move(task)); break;
        case Runs::Command: executors_.command(std::move(task)); break;
        case Runs::Runtime: executors_.runtime(std::move(task)); break;
    }
    return true;
}

std::optional<Runs> CommandRegistry::runs_on(const std::string& name) const {
    auto it = commands_.find(name);
    if (it == commands_.end()) return std::nullopt;
    return it->second.runs;
}

std::vector<std::string> CommandRegistry::names() const {
    std::vector<std::string> out;
    for (const auto& [k, _] : commands_) out.push_back(k);
    return out;
}

}  // namespace moriv
