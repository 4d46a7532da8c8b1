/*
 * Checks how a command name and its payload become a handler call and a single answer. The fixture
 * registers small handlers whose executors run inline, so the answer is there when dispatch
 * returns. Arguments are taken from the payload by key, while the shared Counter comes from the
 * state registry and shows whether a handler was reached. The last tests stand apart: the texts of
 * AppError, and a Guarded value that refuses its lock after an exception passed through a held
 * one.
 */
#include <gtest/gtest.h>

#include "lib/command.hpp"
#include "lib/guarded.hpp"

using namespace moriv;

namespace {

struct Counter {
    int calls = 0;
};

// The registration names only "id"; the Counter is supplied from the registered states by its
// type. The count rises only when the arguments were read successfully.
Result<std::string> echo_id(std::string id, Counter& c) {
    ++c.calls;
    return id;
}

// The 16-bit parameters set the accepted range, 0 to 65535. The filled optional is answered as a
// plain string.
std::optional<std::string> resize(std::string id, std::uint16_t cols, std::uint16_t rows) {
    return id + ":" + std::to_string(cols) + "x" + std::to_string(rows);
}

// A missing key and an explicit null both arrive as an empty optional, so either gives the limit
// 20.
Json recent(std::optional<std::string> project, std::optional<std::uint32_t> limit) {
    return Json{{"project", project ? Json(*project) : Json(nullptr)}, {"limit", limit.value_or(20)}};
}

struct Fixture : ::testing::Test {
    std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
    std::unique_ptr<CommandRegistry> reg;
    void SetUp() override {
        states->manage(std::make_shared<Counter>());
        // Inline executors are what lets call() check the answer straight after dispatch.
        reg = std::make_unique<CommandRegistry>(states, AppHandle{}, inline_executors());
        // The keys stand in the order of the handler's parameters, which is also the order in
        // which errors are found.
        reg->add("close_terminal", Runs::Command, {"id"}, &echo_id);
        reg->add("resize_pty", Runs::Command, {"id", "cols", "rows"}, &resize);
        reg->add("db_recent_history", Runs::Command, {"projectId", "limit"}, &recent);
        reg->add("fails", Runs::Runtime, {}, []() -> Result<void> { return std::unexpected(AppError::other("File too large (>1MB)")); });
        reg->add("throws", Runs::Command, {}, []() -> int { throw std::runtime_error("boom"); });
    }
    // The callback refers to locals, which holds only because it runs before dispatch returns. An
    // absent answer becomes an error text, so the test fails instead of reading an empty optional.
    Answer call(const std::string& name, Payload p) {
        std::optional<Answer> got;
        int answers = 0;
        bool known = reg->dispatch(name, std::move(p), [&](Answer a) { got = std::move(a); ++answers; });
        EXPECT_TRUE(known);
        EXPECT_EQ(answers, 1);
        return got.value_or(std::unexpected(std::string("no answer")));
    }
};

}  // namespace

TEST_F(Fixture, ArgumentErrorsUseTheReaderWording) {
    struct Case {
        std::string cmd;
        Payload payload;
        std::string error;
    };
    // The first bad parameter is the one reported: with only "cols" given as "x", the error is
    // about the missing "id". 70000 is an integer above 65535 and so an invalid value, while 1.5
    // is an invalid type. Floating point numbers are written out without an exponent, 1e16 with a
    // final ".0".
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
         "invalid args `cols` for command `resize_pty`: invalid type: floating point `10000000000000000.0`, expected u16"},
        {"resize_pty", Json{{"id", "t"}, {"cols", 1e-7}, {"rows", 24}},
         "invalid args `cols` for command `resize_pty`: invalid type: floating point `0.0000001`, expected u16"},
        {"resize_pty", Json{{"id", "t"}, {"cols", 80}, {"rows", "a\"b"}},
         "invalid args `rows` for command `resize_pty`: invalid type: string \"a\\\"b\", expected u16"},
    };
    for (auto& c : cases) {
        auto a = call(c.cmd, c.payload);
        ASSERT_FALSE(a.has_value()) << c.error;
        EXPECT_EQ(a.error(), c.error);
    }
    // None of the refused calls reached the handler.
    EXPECT_EQ(states->get<Counter>().calls, 0);
}

TEST_F(Fixture, SuccessfulCallsAnswerJson) {
    // The key "7" belongs to no parameter and is ignored.
    EXPECT_EQ(*call("close_terminal", Json{{"id", "term-0"}, {"7", 7}}), Json("term-0"));
    EXPECT_EQ(states->get<Counter>().calls, 1);
    // Both ends of the 16-bit range are accepted.
    EXPECT_EQ(*call("resize_pty", Json{{"id", "t"}, {"cols", 65535}, {"rows", 0}}), Json("t:65535x0"));
    EXPECT_EQ((*call("db_recent_history", Json{{"projectId", nullptr}, {"limit", nullptr}}))["limit"], 20);
    EXPECT_EQ((*call("db_recent_history", Json::object()))["project"], nullptr);
    EXPECT_EQ((*call("db_recent_history", Json{{"limit", 3}}))["limit"], 3);
}

// A returned error and a thrown exception look the same to the caller: the message alone, with no
// command name before it.
TEST_F(Fixture, HandlerFailuresAreBareStrings) {
    EXPECT_EQ(call("fails", Json::object()).error(), "File too large (>1MB)");
    EXPECT_EQ(call("throws", Json::object()).error(), "boom");
}

// Names match exactly, including case and spaces. For an unknown one dispatch returns false and
// leaves the callback uncalled, so the caller has to answer itself.
TEST_F(Fixture, UnknownNamesAreNotAnswered) {
    for (std::string name : {"Close_terminal", "close_terminal ", "close", ""}) {
        bool answered = false;
        EXPECT_FALSE(reg->dispatch(name, Json::object(), [&](Answer) { answered = true; }));
        EXPECT_FALSE(answered);
    }
}

TEST(AppErrorTest, DisplayTexts) {
    EXPECT_EQ(AppError::other("File too large (>1MB)").display(), "File too large (>1MB)");
    EXPECT_EQ(AppError::not_found("Not a file: /x").display(), "Not found: Not a file: /x");
    EXPECT_EQ(AppError::lock_poisoned().display(), "Lock poisoned");
    EXPECT_EQ(AppError::io_errno(ENOENT).display(), "IO error: No such file or directory (os error 2)");
    EXPECT_EQ(AppError::connection_not_found("c1").display(), "Connection not found: c1");
    // An error turned into JSON is its display text as a string, not an object.
    Json j = AppError::database("disk I/O error");
    EXPECT_TRUE(j.is_string());
    EXPECT_EQ(j, "Database error: disk I/O error");
}

TEST(GuardedTest, ExceptionWhileHeldPoisonsForGood) {
    Guarded<int> g(1);
    try {
        // The handle lives inside the try block, so the exception destroys it during unwinding,
        // and that marks the value as poisoned.
        auto h = g.lock();
        **h = 2;
        throw std::runtime_error("x");
    } catch (...) {
    }
    EXPECT_FALSE(g.lock().has_value());
    // Asked twice because a failed lock must not clear the mark.
    EXPECT_FALSE(g.lock().has_value());
}
