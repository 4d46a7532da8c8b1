/*
 * Checks how a command registry turns a name and a payload into an answer: it reads the arguments
 * by key, runs the handler on one of its executors and passes the result or an error text to a
 * callback. The shared fixture registers small handlers on inline executors, so its `call` can
 * look at the answer as soon as `dispatch` returns. Tests that need other handlers, or queues that
 * record what ran on them, build a registry of their own. Error texts and the lock that is
 * poisoned by an exception are checked apart from the registry.
 */
#include <gtest/gtest.h>

#include "lib/command.hpp"
#include "lib/guarded.hpp"

using namespace moriv;

namespace {

// State handed to a handler by reference. Its count shows whether a handler body ran, which an
// error text alone could not prove.
struct Counter {
    int calls = 0;
};

// The plain functions and their declarations with the keys in the parameter types.
Result<std::string> echo_id(std::string id, Counter& c) {
    ++c.calls;
    return id;
}
// `id` is read from the payload by its key; `Counter&` has no key and is taken from the managed
// states by its type.
Result<std::string> echo_id_typed(Arg<"id", std::string> id, Counter& c) { return echo_id(*id, c); }

// A filled optional answers with its bare value: id "t" with 65535 and 0 gives the JSON string
// "t:65535x0".
std::optional<std::string> resize(std::string id, std::uint16_t cols, std::uint16_t rows) {
    return id + ":" + std::to_string(cols) + "x" + std::to_string(rows);
}
std::optional<std::string> resize_typed(Arg<"id", std::string> id, Arg<"cols", std::uint16_t> cols,
                                        Arg<"rows", std::uint16_t> rows) {
    return resize(*id, *cols, *rows);
}

// An empty project becomes null and an empty limit becomes 20, so the answer shows which arguments
// arrived.
Json recent(std::optional<std::string> project, std::optional<std::uint32_t> limit) {
    return Json{{"project", project ? Json(*project) : Json(nullptr)}, {"limit", limit.value_or(20)}};
}
// The payload key is `projectId` while the answer's member is `project`. Only the key in the Arg
// type matters when arguments are read.
Json recent_typed(Arg<"projectId", std::optional<std::string>> project,
                  Arg<"limit", std::optional<std::uint32_t>> limit) {
    return recent(*project, *limit);
}

struct Fixture : ::testing::Test {
    // Shared with the registry, so a test can read the same Counter that the handlers changed.
    std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
    std::unique_ptr<CommandRegistry> reg;
    void SetUp() override {
        // The Counter has to be managed before `close_terminal` runs, because its handler takes a
        // reference to it.
        states->manage(std::make_shared<Counter>());
        reg = std::make_unique<CommandRegistry>(states, AppHandle{}, inline_executors());
        reg->add("close_terminal", Runs::Command, &echo_id_typed);
        reg->add("resize_pty", Runs::Command, &resize_typed);
        reg->add("db_recent_history", Runs::Command, &recent_typed);
        // Two ways to fail: this handler returns an error, the next one throws.
        reg->add("fails", Runs::Blocking,
                 []() -> Result<void> { return std::unexpected(AppError::other("File too large (>1MB)")); });
        reg->add("throws", Runs::Command, []() -> int { throw std::runtime_error("boom"); });
    }
    // Dispatches a known command and returns its only answer. The callback writes to locals by
    // reference, so it must run before this function returns; that holds with inline executors and
    // would not with queues that run tasks later.
    Answer call(const std::string& name, Payload p) {
        std::optional<Answer> got;
        int answers = 0;
        bool known = reg->dispatch(name, std::move(p), [&](Answer a) {
            got = std::move(a);
            ++answers;
        });
        EXPECT_TRUE(known);
        EXPECT_EQ(answers, 1);
        // With no answer this yields an error instead of reading an empty optional, so the test
        // fails and does not crash.
        return got.value_or(std::unexpected(std::string("no answer")));
    }
};

// Arguments are read in the order the handler declares them and the first bad one is reported.
// With only a wrong `cols` given, the error is about the missing `id`.
TEST_F(Fixture, ArgumentErrorsUseTheReaderWording) {
    struct Case {
        std::string cmd;
        Payload payload;
        std::string error;
    };
    // A whole number outside 0 to 65535 is an invalid value, as 70000 and -1 show. A floating
    // point number is an invalid type even when it is whole, as 1e16 is, and it is quoted without
    // an exponent.
    std::vector<Case> cases = {
        {"close_terminal", Json::object(),
         "invalid args `id` for command `close_terminal`: command close_terminal missing required key id"},
        {"close_terminal", Json::array(),
         "invalid args `id` for command `close_terminal`: command close_terminal missing required key id"},
        {"close_terminal", Bytes{1, 2},
         "invalid args `id` for command `close_terminal`: command close_terminal expected a value for key id but "
         "the IPC call used a bytes payload"},
        {"close_terminal", Json{{"id", 5}},
         "invalid args `id` for command `close_terminal`: invalid type: integer `5`, expected a string"},
        {"close_terminal", Json{{"id", nullptr}},
         "invalid args `id` for command `close_terminal`: invalid type: null, expected a string"},
        {"resize_pty", Json{{"cols", "x"}},
         "invalid args `id` for command `resize_pty`: command resize_pty missing required key id"},
        {"resize_pty", Json{{"id", "t"}, {"cols", 70000}, {"rows", 24}},
         "invalid args `cols` for command `resize_pty`: invalid value: integer `70000`, expected u16"},
        {"resize_pty", Json{{"id", "t"}, {"cols", -1}, {"rows", 24}},
         "invalid args `cols` for command `resize_pty`: invalid value: integer `-1`, expected u16"},
        {"resize_pty", Json{{"id", "t"}, {"cols", 1.5}, {"rows", 24}},
         "invalid args `cols` for command `resize_pty`: invalid type: floating point `1.5`, expected u16"},
        {"resize_pty", Json{{"id", "t"}, {"cols", 1e16}, {"rows", 24}},
         "invalid args `cols` for command `resize_pty`: invalid type: floating point `10000000000000000.0`, expected "
         "u16"},
        {"resize_pty", Json{{"id", "t"}, {"cols", 1e-7}, {"rows", 24}},
         "invalid args `cols` for command `resize_pty`: invalid type: floating point `0.0000001`, expected u16"},
        {"resize_pty", Json{{"id", "t"}, {"cols", 80}, {"rows", "a\"b"}},
         "invalid args `rows` for command `resize_pty`: invalid type: string \"a\\\"b\", expected u16"},
    };
    for (auto& c : cases) {
        auto a = call(c.cmd, c.payload);
        // Stops here on a success, since `error()` may not be read from an answer that holds a
        // value.
        ASSERT_FALSE(a.has_value()) << c.error;
        EXPECT_EQ(a.error(), c.error);
    }
    // None of the refused `close_terminal` calls reached the handler.
    EXPECT_EQ(states->get<Counter>().calls, 0);
}

TEST_F(Fixture, SuccessfulCallsAnswerJson) {
    // The key "7" is one the handler does not declare; it is ignored and not refused.
    EXPECT_EQ(*call("close_terminal", Json{{"id", "term-0"}, {"7", 7}}), Json("term-0"));
    EXPECT_EQ(states->get<Counter>().calls, 1);
    // Both ends of the 16-bit range are accepted.
    EXPECT_EQ(*call("resize_pty", Json{{"id", "t"}, {"cols", 65535}, {"rows", 0}}), Json("t:65535x0"));
    // An explicit null and a missing key both read as an empty optional, so the limit falls back
    // to 20.
    EXPECT_EQ((*call("db_recent_history", Json{{"projectId", nullptr}, {"limit", nullptr}}))["limit"], 20);
    EXPECT_EQ((*call("db_recent_history", Json::object()))["project"], nullptr);
    EXPECT_EQ((*call("db_recent_history", Json{{"limit", 3}}))["limit"], 3);
}

// Text from a handler, returned or thrown, arrives without the "invalid args" prefix that argument
// errors carry.
TEST_F(Fixture, HandlerFailuresAreBareStrings) {
    EXPECT_EQ(call("fails", Json::object()).error(), "File too large (>1MB)");
    EXPECT_EQ(call("throws", Json::object()).error(), "boom");
}

TEST_F(Fixture, UnknownNamesAreNotAnswered) {
    // Names match exactly: other case, a trailing space, a mere prefix and the empty name are all
    // unknown. `dispatch` then returns false and leaves the callback alone.
    for (std::string name : {"Close_terminal", "close_terminal ", "close", ""}) {
        bool answered = false;
        EXPECT_FALSE(reg->dispatch(name, Json::object(), [&](Answer) { answered = true; }));
        EXPECT_FALSE(answered);
    }
}

// A wrong-typed value is quoted up to 200 characters, then an ellipsis: a huge value must not
// become a huge error text (it reaches the logs too). Characters are never cut in half.
TEST_F(Fixture, LongBadValuesAreQuotedInPart) {
    const std::string prefix = "invalid args `cols` for command `resize_pty`: invalid type: string ";
    // The bad value goes into `cols`. `id` is read first and is good, so the error is always about
    // `cols`.
    auto rows_error = [&](std::string value) {
        return call("resize_pty", Json{{"id", "t"}, {"cols", std::move(value)}, {"rows", 1}}).error();
    };
    // Repeats a multi-byte character, which the fill constructor of std::string cannot do.
    auto repeat = [](const std::string& s, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        std::string value;
        std::string quoted;
    };
    // The limit counts characters of the value, not bytes or escaped output. 300 two-byte
    // characters keep 200, which is 400 bytes; 250 newlines keep 200, each written as two
    // characters. Exactly 200 gets no ellipsis, 201 does, and the ellipsis stands after the
    // closing quote.
    const Case cases[] = {
        {std::string(200, 'x'), "\"" + std::string(200, 'x') + "\""},
        {std::string(201, 'x'), "\"" + std::string(200, 'x') + "\"\xE2\x80\xA6"},
        {std::string(20u << 20, 'x'), "\"" + std::string(200, 'x') + "\"\xE2\x80\xA6"},
        {repeat("\xC3\xA9", 300), "\"" + repeat("\xC3\xA9", 200) + "\"\xE2\x80\xA6"},
        {repeat("\xF0\x9F\x98\x80", 201), "\"" + repeat("\xF0\x9F\x98\x80", 200) + "\"\xE2\x80\xA6"},
        {std::string(250, '\n'), "\"" + repeat("\\n", 200) + "\"\xE2\x80\xA6"},
    };
    for (const auto& c : cases) EXPECT_EQ(rows_error(c.value), prefix + c.quoted + ", expected u16");
}

TEST(CommandRegistryTest, ListsNameThreadAndKeysSortedByName) {
    CommandRegistry reg(std::make_shared<StateRegistry>(), AppHandle{}, inline_executors());
    reg.add("resize_pty", Runs::Command, &resize_typed);
    reg.add("b_recent", Runs::Blocking, &recent_typed);
    // Caller and AppHandle are injected and have no key, so only `label` is listed.
    reg.add("a_window", Runs::Main, [](Caller, AppHandle, Arg<"label", std::optional<std::string>>) {});
    auto list = reg.list();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "a_window");
    EXPECT_EQ(list[0].runs, Runs::Main);
    EXPECT_EQ(list[0].keys, std::vector<std::string>{"label"});
    EXPECT_EQ(list[1].name, "b_recent");
    EXPECT_EQ(list[1].keys, (std::vector<std::string>{"projectId", "limit"}));
    EXPECT_EQ(list[2].keys, (std::vector<std::string>{"id", "cols", "rows"}));
    EXPECT_EQ(list[0].optional, std::vector<std::string>{"label"});
    EXPECT_EQ(list[1].optional, (std::vector<std::string>{"projectId", "limit"}));
    EXPECT_TRUE(list[2].optional.empty());
    // Comparing the text also fixes the order of the members and the lower-case names of the
    // threads.
    EXPECT_EQ(Json(list).dump(),
              R"([{"name":"a_window","runs":"main","keys":["label"],"optional":["label"]},)"
              R"({"name":"b_recent","runs":"blocking","keys":["projectId","limit"],"optional":["projectId","limit"]},)"
              R"({"name":"resize_pty","runs":"command","keys":["id","cols","rows"],"optional":[]}])");
}

TEST(CommandRegistryTest, DeclarationMistakesAreRefused) {
    CommandRegistry reg(std::make_shared<StateRegistry>(), AppHandle{}, inline_executors());
    reg.add("x", Runs::Command, &resize_typed);
    // A name can be added once; even the same handler under the same name is refused.
    EXPECT_THROW(reg.add("x", Runs::Command, &resize_typed), std::logic_error);
}

// The calling page is injected like the application handle; a handler may answer later, once.
TEST(CommandRegistryTest, CallerAndDeferredAnswers) {
    CommandRegistry reg(std::make_shared<StateRegistry>(), AppHandle{}, inline_executors());
    // Holds a deferred answer beyond the handler's return, so the test can give it later.
    std::optional<Deferred> kept;
    reg.add("whoami", Runs::Main, [](const Caller& c, Arg<"label", std::optional<std::string>> label) {
        return label->value_or(c.window) + "/" + c.webview;
    });
    // `n` picks the path: 0 throws before answering, 1 answers with an error, 2 keeps the answer
    // for later, 3 answers twice, and any other number returns without answering.
    reg.add("later", Runs::Main, [&](Deferred answer, Arg<"n", int> n) {
        if (*n == 0) throw std::runtime_error("refused");
        if (*n == 1) answer(MessageResult<int>(std::unexpected(std::string("one"))));
        if (*n == 2) kept = std::move(answer);
        if (*n == 3) answer(3), answer(4);
    });
    std::vector<Answer> got;
    auto respond = [&](Answer a) { got.push_back(std::move(a)); };

    reg.dispatch("whoami", Json::object(), respond, Caller{"main", "main-view"});
    reg.dispatch("whoami", Json{{"label", "splash"}}, respond, Caller{"main", "main-view"});
    reg.dispatch("whoami", Json{{"label", 7}}, respond, Caller{"main", "main-view"});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(*got[0], "main/main-view");
    EXPECT_EQ(*got[1], "splash/main-view");
    EXPECT_EQ(got[2].error(),
              "invalid args `label` for command `whoami`: invalid type: integer `7`, expected a string");

    got.clear();
    // The argument reader refuses "x" before the handler runs, and the call is still answered.
    reg.dispatch("later", Json{{"n", "x"}}, respond);
    reg.dispatch("later", Json{{"n", 0}}, respond);
    reg.dispatch("later", Json{{"n", 1}}, respond);
    reg.dispatch("later", Json{{"n", 3}}, respond);
    // Four calls give four answers: the throw settles its call once, and the second answer for 3
    // is dropped.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].error(), "invalid args `n` for command `later`: invalid type: string \"x\", expected i32");
    EXPECT_EQ(got[1].error(), "refused");
    EXPECT_EQ(got[2].error(), "one");
    EXPECT_EQ(*got[3], 3);

    got.clear();
    reg.dispatch("later", Json{{"n", 2}}, respond);
    // Moving the answer out of the handler keeps the call open; the moved-from parameter does not
    // settle it when it is destroyed.
    EXPECT_TRUE(got.empty());
    (*kept)(Json::array({"a"}));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(*got[0], Json::array({"a"}));
    // A handler that lets its answer go unanswered still settles the call.
    got.clear();
    reg.dispatch("later", Json{{"n", 5}}, respond);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].error(), "the call was dropped without an answer");
}

TEST(AppErrorTest, DisplayTexts) {
    EXPECT_EQ(AppError::other("File too large (>1MB)").display(), "File too large (>1MB)");
    EXPECT_EQ(AppError::not_found("Not a file: /x").display(), "Not found: Not a file: /x");
    EXPECT_EQ(AppError::lock_poisoned().display(), "Lock poisoned");
    EXPECT_EQ(AppError::io_errno(ENOENT).display(), "IO error: No such file or directory (os error 2)");
    EXPECT_EQ(AppError::connection_not_found("c1").display(), "Connection not found: c1");
    // An error converts to JSON as its display text, a plain string and not an object.
    Json j = AppError::database("disk I/O error");
    EXPECT_TRUE(j.is_string());
    EXPECT_EQ(j, "Database error: disk I/O error");
}

TEST(GuardedTest, ExceptionWhileHeldPoisonsForGood) {
    Guarded<int> g(1);
    try {
        // The handle lives inside the try block, so it is destroyed while the exception unwinds;
        // that is what poisons the lock.
        auto h = g.lock();
        **h = 2;
        throw std::runtime_error("x");
    } catch (...) {}
    EXPECT_FALSE(g.lock().has_value());
    // Asked twice because a failed lock must not clear the poisoning.
    EXPECT_FALSE(g.lock().has_value());
}

// Runtime calls that wait on a remote peer go to the remote queue: those that name a connection,
// and commands marked as waiting whatever their arguments; the rest keep their own queues.
TEST(DispatchQueues, CallsThatWaitOnAPeerGoToTheRemoteQueue) {
    auto states = std::make_shared<StateRegistry>();
    std::vector<std::string> ran;
    // Makes an executor that notes its queue's name and runs the task at once. `queue` is captured
    // by value because the parameter is gone when the executor is called.
    auto on = [&ran](const char* queue) {
        return [&ran, queue](Task t) {
            ran.push_back(queue);
            t();
        };
    };
    Executors ex{on("main"), on("command"), on("blocking"), on("remote")};
    CommandRegistry reg(states, AppHandle{}, ex);
    auto nothing = [](Arg<"path", std::string>, Arg<"connectionId", std::optional<std::string>>) {};
    reg.add("read_file", Runs::Blocking, nothing);
    // Same keys as `read_file`, but on the command queue: naming a connection does not move it to
    // the remote one.
    reg.add("ack", Runs::Command, nothing);
    reg.add("spawn_remote", Runs::Blocking, [](Arg<"id", std::string>) {});
    reg.add("spawn_local", Runs::Blocking, [](Arg<"id", std::string>) {});
    // Marks a command that has no `connectionId` key. The name must be registered already; an
    // unknown one throws.
    reg.waits_on_peer("spawn_remote");
    EXPECT_THROW(reg.waits_on_peer("no_such"), std::logic_error);
    struct Case {
        const char* name;
        Json args;
        const char* queue;
    } cases[] = {
        {"read_file", {{"path", "/a"}, {"connectionId", "c"}}, "remote"},
        {"read_file", {{"path", "/a"}, {"connectionId", nullptr}}, "blocking"},
        {"read_file", {{"path", "/a"}}, "blocking"},
        {"read_file", {{"path", "/a"}, {"connectionId", 7}}, "blocking"},  // refused by its reader, not waited on
        {"ack", {{"path", "/a"}, {"connectionId", "c"}}, "command"},
        {"spawn_remote", {{"id", "x"}}, "remote"},
        {"spawn_local", {{"id", "x"}}, "blocking"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so the comparison also proves that the call ran on one queue
        // only.
        ran.clear();
        EXPECT_TRUE(reg.dispatch(c.name, c.args, [](Answer) {}));
        EXPECT_EQ(ran, std::vector<std::string>{c.queue}) << c.name << " " << c.args.dump();
        // Asked with arguments, this tells without dispatching whether the call would go to the
        // remote queue.
        EXPECT_EQ(reg.waits_on_peer(c.name, c.args), std::string(c.queue) == "remote") << c.name;
    }
    // Without a remote queue they run where they always did.
    CommandRegistry plain(states, AppHandle{}, Executors{on("main"), on("command"), on("blocking"), {}});
    // The fourth executor is empty here, so a call that names a connection falls back to the
    // blocking queue.
    plain.add("read_file", Runs::Blocking, nothing);
    ran.clear();
    plain.dispatch("read_file", Json{{"path", "/a"}, {"connectionId", "c"}}, [](Answer) {});
    EXPECT_EQ(ran, std::vector<std::string>{"blocking"});
}

}  // namespace
