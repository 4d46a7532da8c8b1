#pragma once
// One declaration per command: name, where it runs, and a plain typed handler whose JSON
// arguments carry their keys in their types. The registry decodes the arguments, injects the
// states, the application handle and the calling page, runs the handler where declared and
// answers exactly once.
//
//   registry.add("db_get_setting", Runs::Command, &db_get_setting);
//   // Result<std::optional<std::string>> db_get_setting(DbState& db, Arg<"key", std::string> key);
//
// Handler parameters: `AppHandle`, `Caller` and `Deferred` (injected), `T&` for a managed state T
// (injected), `Arg<"key", U>` for a JSON argument; `Arg<"key", std::optional<U>>` is optional
// (absent key and null alike). Return: void, a value, std::optional, or std::expected with
// AppError or std::string as error. A handler taking `Deferred` returns void and answers through it.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "lib/answer.hpp"
#include "lib/handler.hpp"
#include "lib/json.hpp"
#include "lib/record.hpp"
#include "lib/state_registry.hpp"

namespace moriv {

enum class Runs {
    Main,      // the GTK main thread: windows and web views
    Command,   // the serial command thread: every other synchronous command, in arrival order
    Blocking,  // the pool's queue for blocking calls (width 6): files, stats, git, ssh
};

const char* runs_name(Runs runs);  // "main", "command", "blocking"

using Task = std::function<void()>;

struct Executors {
    std::function<void(Task)> main;
    std::function<void(Task)> command;
    std::function<void(Task)> blocking;
    // Blocking calls that wait on a remote peer (see CommandRegistry::waits_on_peer), so that local
    // work never queues behind a silent server; without it they run as the others.
    std::function<void(Task)> remote;
};

// Runs tasks on the calling thread; for tests and tools.
Executors inline_executors();

// What the registry says about one command, for tools and contract tests.
struct CommandInfo {
    std::string name;
    Runs runs;
    std::vector<std::string> keys;      // the JSON argument keys, in declaration order
    std::vector<std::string> optional;  // those of the keys that may be absent or null
};
void to_json(Json& j, const CommandInfo& info);  // {"name", "runs", "keys", "optional"}

class CommandRegistry {
public:
    CommandRegistry(std::shared_ptr<StateRegistry> states, AppHandle app, Executors executors)
        : states_(std::move(states)), app_(std::move(app)), executors_(std::move(executors)) {}

    // The keys come from the handler's Arg<"key", T> parameters.
    template <class F>
    void add(std::string name, Runs runs, F handler) {
        using sig = detail::signature<typename detail::fn_traits<std::decay_t<F>>::args>;
        static_assert(sig::keyed_args == sig::json_args, "declare each JSON argument as Arg<\"key\", T>");
        static_assert(sig::unique_keys(), "two arguments share a key");
        std::vector<std::string> keys;
        for (auto k : sig::keys()) keys.emplace_back(k);
        insert(std::move(name), runs, std::move(keys), std::move(handler));
    }

    // False when the name is not a command (nothing is answered then). Otherwise the responder
    // is called exactly once, possibly later and from another thread.
    bool dispatch(const std::string& name, Payload payload, Responder respond, Caller caller = {}) const;

    // Calls of a runtime command that wait on a remote peer (an SSH server) whatever their
    // arguments. A runtime call that names a connection (a non-null "connectionId") waits on one
    // too. Both run on the executors' remote queue.
    void waits_on_peer(const std::string& name);
    bool waits_on_peer(const std::string& name, const Payload& payload) const;

    bool contains(const std::string& name) const { return commands_.contains(name); }
    std::optional<Runs> runs_on(const std::string& name) const;
    std::vector<std::string> names() const;
    // Every command, sorted by name.
    std::vector<CommandInfo> list() const;
    // What --list-commands prints: each of list() with its "args" (key -> type), "answer" (type)
    // and "records" (the described records those types use, by name; see TypeCatalog).
    Json describe() const;
    const StateRegistry& states() const { return *states_; }

private:
    struct Entry {
        Runs runs;
        std::vector<std::string> keys;
        std::vector<std::string> optional;
        Json args;
        Json answer;
        Json records;
        bool deferred = false;
        bool remote = false;
        std::function<std::optional<Answer>(detail::CallContext&)> call;
    };

    template <class F>
    void insert(std::string name, Runs runs, std::vector<std::string> keys, F handler) {
        using args = typename detail::fn_traits<std::decay_t<F>>::args;
        if (commands_.contains(name)) throw std::logic_error("command " + name + " declared twice");
        Entry e;
        e.runs = runs;
        constexpr auto optionals = detail::signature<args>::optionals();
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (optionals[i]) e.optional.push_back(keys[i]);
        e.keys = std::move(keys);
        e.deferred = detail::signature<args>::deferred;
        TypeCatalog used;
        e.args = detail::arg_types(e.keys, used, static_cast<args*>(nullptr));
        e.answer = detail::answer_type<typename detail::fn_traits<std::decay_t<F>>::ret>(used, e.deferred);
        e.records = Json::array();
        for (const auto& [record, description] : used.records()) {
            catalog_.add(record, description);  // one description per record name
            e.records.push_back(description);
        }
        e.call = [h = std::move(handler)](detail::CallContext& c) mutable -> std::optional<Answer> {
            return detail::call_handler(h, c, static_cast<args*>(nullptr));
        };
        commands_.emplace(std::move(name), std::move(e));
    }
    void run(const std::string& name, const Entry& e, const Payload& payload, const Caller& caller,
             const Responder& respond) const;
    static bool waits(const Entry& e, const Payload& payload);

    std::shared_ptr<StateRegistry> states_;
    AppHandle app_;
    Executors executors_;
    std::map<std::string, Entry, std::less<>> commands_;
    TypeCatalog catalog_;
};

}  // namespace moriv
