/*
 * Looks a command up by name, runs its handler on the executor its declaration names and passes
 * the answer to the responder. Every dispatch ends in run, which turns an exception into an error
 * answer, so a failing handler still replies. A queued task keeps bare pointers to the registry
 * and its entry, so the registry must outlive the tasks. The command map has no lock of its own:
 * declare commands and mark them with waits_on_peer before other threads dispatch.
 */
#include "lib/command.hpp"

#include <spdlog/spdlog.h>

namespace moriv {

// The fourth member, remote, stays empty, so dispatch falls back to blocking. An answer given
// directly by a handler arrives before dispatch returns.
Executors inline_executors() {
    auto now = [](Task t) { t(); };
    return {now, now, now};
}

const char* runs_name(Runs runs) {
    switch (runs) {
        case Runs::Main: return "main";
        case Runs::Command: return "command";
        case Runs::Blocking: return "blocking";
    }
    return "?";
}

void to_json(Json& j, const CommandInfo& info) {
    j = Json{{"name", info.name}, {"runs", runs_name(info.runs)}, {"keys", info.keys}, {"optional", info.optional}};
}

// An underscore is dropped and raises the next character if that is a to z: "connection_id" gives
// "connectionId". Leading underscores raise nothing, so "_id" gives "id", and a digit uses up the
// raise, so "a_1b" gives "a1b".
std::string camel_case(std::string_view name) {
    std::string out;
    bool upper = false;
    for (char ch : name) {
        if (ch == '_') {
            upper = !out.empty();
            continue;
        }
        out += upper && ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
        upper = false;
    }
    return out;
}

// Several commands may use one record, so an equal description is accepted again. A different one
// throws and leaves the first in place.
void TypeCatalog::add(const std::string& name, Json description) {
    auto [it, inserted] = records_.try_emplace(name, description);
    if (!inserted && it->second != description) throw std::logic_error("two different records are named " + name);
}

namespace detail {
std::string missing_key(const std::string& command, const std::string& key) {
    return "command " + command + " missing required key " + key;
}
std::string bytes_payload(const std::string& command, const std::string& key) {
    return "command " + command + " expected a value for key " + key + " but the IPC call used a bytes payload";
}
// Takes the key before the command, the reverse of the two functions above; all are strings, so a
// swap would compile.
std::string invalid_args(const std::string& key, const std::string& command, const std::string& cause) {
    return "invalid args `" + key + "` for command `" + command + "`: " + cause;
}
}  // namespace detail

void CommandRegistry::run(const std::string& name, const Entry& e, const Payload& payload, const Caller& caller,
                          const Responder& respond) const {
    std::shared_ptr<detail::AnswerOnce> later;
    if (e.deferred) later = std::make_shared<detail::AnswerOnce>(respond);
    std::optional<Answer> answer;
    // An exception must not leave the task, or it would unwind into the executor and the page
    // would wait for an answer.
    try {
        detail::CallContext ctx{name, payload, e.keys, *states_, app_, caller, later};
        answer = e.call(ctx);
    } catch (const std::exception& ex) {
        spdlog::error("command {} failed: {}", name, ex.what());
        answer = std::unexpected(std::string(ex.what()));
    } catch (...) {
        spdlog::error("command {} failed with an unknown exception", name);
        answer = std::unexpected(std::string("command failed"));
    }
    if (!answer) return;  // the handler answers through its Deferred
    // A deferred command that throws may already have answered through its Deferred, so the error
    // goes through the same shared AnswerOnce, not straight to respond.
    if (later) later->answer(std::move(*answer));
    else respond(std::move(*answer));
}

bool CommandRegistry::dispatch(const std::string& name, Payload payload, Responder respond, Caller caller) const {
    auto it = commands_.find(name);
    if (it == commands_.end()) return false;
    const Entry* e = &it->second;
    // Decided before the task is built, because the capture below moves the payload away.
    const bool remote = e->runs == Runs::Blocking && executors_.remote && waits(*e, payload);
    // The name is copied from the map, since the caller's string may be gone when the task runs.
    // Map nodes do not move, so the entry pointer survives later additions.
    auto task = [this, e, name = it->first, payload = std::move(payload), respond = std::move(respond),
                 caller = std::move(caller)]() { run(name, *e, payload, caller, respond); };
    switch (e->runs) {
        case Runs::Main: executors_.main(std::move(task)); break;
        case Runs::Command: executors_.command(std::move(task)); break;
        case Runs::Blocking:
            if (remote) executors_.remote(std::move(task));
            else executors_.blocking(std::move(task));
            break;
    }
    return true;
}

// {"connectionId": "c1"} waits; a null, a number, a missing key or a bytes payload does not,
// unless the command itself is marked remote.
bool CommandRegistry::waits(const Entry& e, const Payload& payload) {
    if (e.remote) return true;
    const auto* json = std::get_if<Json>(&payload);
    if (!json || !json->is_object()) return false;
    auto it = json->find("connectionId");
    return it != json->end() && it->is_string();
}

// The command must be added first. The mark changes nothing for Main and Command entries, as
// dispatch looks at it only for Blocking ones.
void CommandRegistry::waits_on_peer(const std::string& name) {
    auto it = commands_.find(name);
    if (it == commands_.end()) throw std::logic_error("command " + name + " is not declared");
    it->second.remote = true;
}

// False for an unknown name too. Unlike dispatch, it does not consider whether a remote executor
// is set.
bool CommandRegistry::waits_on_peer(const std::string& name, const Payload& payload) const {
    auto it = commands_.find(name);
    return it != commands_.end() && it->second.runs == Runs::Blocking && waits(it->second, payload);
}

std::optional<Runs> CommandRegistry::runs_on(const std::string& name) const {
    auto it = commands_.find(name);
    if (it == commands_.end()) return std::nullopt;
    return it->second.runs;
}

std::vector<CommandInfo> CommandRegistry::list() const {
    std::vector<CommandInfo> out;
    for (const auto& [name, e] : commands_) out.push_back({name, e.runs, e.keys, e.optional});
    return out;
}

Json CommandRegistry::describe() const {
    Json out = Json::array();
    for (const auto& [name, e] : commands_) {
        Json c = CommandInfo{name, e.runs, e.keys, e.optional};
        c["args"] = e.args;
        c["answer"] = e.answer;
        c["records"] = e.records;
        out.push_back(std::move(c));
    }
    return out;
}
std::vector<std::string> CommandRegistry::names() const {
    std::vector<std::string> out;
    for (const auto& [k, _] : commands_) out.push_back(k);
    return out;
}

}  // namespace moriv
