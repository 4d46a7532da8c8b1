// The SQLite layer and the id maker on their own.
#include <regex>
#include <set>

#include "db/ids.hpp"
#include "db/sqlite.hpp"
#include "support.hpp"

using namespace moriv;
using moriv::test::TempDir;

namespace {

// dir is declared before conn, so the folder exists when the database is opened, and the
// connection closes before the folder is removed.
struct Layer : ::testing::Test {
    TempDir dir;
    sqlite::Connection conn = open();
    sqlite::Connection open() {
        auto c = sqlite::Connection::open((dir.path() / "t.db").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        // The connection is opened while the fixture is being constructed, where an ASSERT cannot
        // stop the test, so a failure is thrown.
        if (!c) throw std::runtime_error(c.error().display());
        return std::move(*c);
    }
    // Counts the rows of t, which the test must have created. A failed query gives -1, which no
    // real count can equal.
    std::int64_t count() {
        return conn.query_row("SELECT COUNT(*) FROM t", [](sqlite::Row& r) { return r.finish(r.get<std::int64_t>(0)); })
            .value_or(-1);
    }
};

TEST_F(Layer, TypedBindsAndReadsRoundTrip) {
    // The columns have no declared type, so SQLite applies no conversion and each value keeps the
    // type it was bound with.
    ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (i, r, s, b, n)").has_value());
    // The explicit length of 6 keeps what follows the zero byte; without it the string would end
    // after "a".
    const std::string text("a\0b'\"%", 6);
    const sqlite::Blob blob{0, 1, 0xFF, 0};
    struct Values {
        std::int64_t i;
        double r;
        std::string s;
        sqlite::Blob b;
        std::optional<std::string> n;
    };
    // The integers are the two ends of the 64-bit range. The optional is unset in the first row
    // and set in the second, so both states make the trip.
    std::vector<Values> rows = {
        {std::numeric_limits<std::int64_t>::min(), -0.5, text, blob, std::nullopt},
        {std::numeric_limits<std::int64_t>::max(), 1e308, "", {}, "set"},
    };
    for (const auto& v : rows) {
        auto r = conn.execute("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5)", v.i, v.r, v.s, v.b, v.n);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        // execute reports the number of rows changed, one for each insert.
        EXPECT_EQ(*r, 1);
    }
    // Rows come back in insertion order, so index k matches rows[k] below.
    auto back = conn.query_rows("SELECT i, r, s, b, n FROM t ORDER BY rowid", [](sqlite::Row& r) {
        Values v{r.get<std::int64_t>(0), r.get<double>(1), r.get<std::string>(2), r.get<sqlite::Blob>(3),
                 r.get<std::optional<std::string>>(4)};
        return r.finish(std::move(v));
    });
    ASSERT_TRUE(back.has_value()) << back.error().display();
    ASSERT_EQ(back->size(), 2u);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ((*back)[k].i, rows[k].i);
        // Exact comparison is right here: SQLite stores a REAL as the same 8-byte double.
        EXPECT_EQ((*back)[k].r, rows[k].r);
        EXPECT_EQ((*back)[k].s, rows[k].s);
        EXPECT_EQ((*back)[k].b, rows[k].b);
        EXPECT_EQ((*back)[k].n, rows[k].n);
    }
    // An empty blob is a blob, not NULL; booleans are 0 and 1.
    auto types = conn.query_row(
        "SELECT typeof(b), ?1, ?2 FROM t WHERE rowid = 2",
        [](sqlite::Row& r) {
            auto t = std::make_tuple(r.get<std::string>(0), r.get<std::int64_t>(1), r.get<std::int64_t>(2));
            return r.finish(std::move(t));
        },
        true, false);
    ASSERT_TRUE(types.has_value());
    // Row 2 holds the empty blob. The two bound booleans arrive as the integers 1 and 0.
    EXPECT_EQ(*types, std::make_tuple(std::string("blob"), std::int64_t{1}, std::int64_t{0}));
}

TEST_F(Layer, FailuresCarrySqliteMessages) {
    ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (x INTEGER NOT NULL)").has_value());
    struct Case {
        std::string label;
        Result<std::int64_t> result;
        std::string error;
    };
    auto read_text = [](sqlite::Row& r) { return r.finish(r.get<std::string>(0)); };
    std::vector<Case> cases;
    cases.push_back({"syntax", conn.execute("SELEC 1"), "Database error: near \"SELEC\": syntax error"});
    // The text is refused before its first statement runs. Had only the insert run, the count
    // after the loop would be 1.
    cases.push_back({"two statements", conn.execute("INSERT INTO t VALUES (1); DELETE FROM t"),
                     "Database error: Multiple statements provided"});
    // There is one placeholder and two values, so the second value has no index to bind to.
    cases.push_back({"parameter past the end", conn.execute("INSERT INTO t VALUES (?1)", 1, 2),
                     "Database error: column index out of range"});
    // nullptr binds as NULL, which the column forbids.
    cases.push_back({"constraint", conn.execute("INSERT INTO t VALUES (?1)", nullptr),
                     "Database error: NOT NULL constraint failed: t.x"});
    for (auto& c : cases) {
        ASSERT_FALSE(c.result.has_value()) << c.label;
        EXPECT_EQ(c.result.error().display(), c.error) << c.label;
    }
    EXPECT_EQ(count(), 0);

    // The table is still empty. query_row treats a missing row as an error, while query_optional
    // succeeds with an empty optional inside its result.
    auto none = conn.query_row("SELECT 'x' FROM t", read_text);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().display(), "Database error: Query returned no rows");
    auto nothing = conn.query_optional("SELECT 'x' FROM t", read_text);
    ASSERT_TRUE(nothing.has_value());
    EXPECT_FALSE(nothing->has_value());
    // An integer is not converted to text on reading. The message names the column by its alias.
    auto wrong = conn.query_row("SELECT 5 AS five", read_text);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().display(), "Database error: Invalid column type Integer at index: 0, name: five");
    auto past = conn.query_row("SELECT 5", read_text);
    // This is one below the smallest 32-bit integer, -2147483648. The read must fail instead of
    // wrapping round to a positive number.
    auto narrow = conn.query_row("SELECT -2147483649", [](sqlite::Row& r) { return r.finish(r.get<std::int32_t>(0)); });
    ASSERT_FALSE(narrow.has_value());
    EXPECT_EQ(narrow.error().display(), "Database error: Integer -2147483649 is out of range at index 0");
    (void)past;
}

TEST_F(Layer, TransactionsCommitOrRollBack) {
    ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (x)").has_value());
    {
        // The guard leaves its scope without a commit, and that alone must roll the insert back.
        // Statements run on the connection itself, which carries the open transaction.
        auto tx = sqlite::Transaction::begin(conn);
        ASSERT_TRUE(tx.has_value());
        ASSERT_TRUE(conn.execute("INSERT INTO t VALUES (?1)", 1).has_value());
        EXPECT_TRUE(conn.in_transaction());
    }
    EXPECT_FALSE(conn.in_transaction());
    EXPECT_EQ(count(), 0);
    {
        // SQLite does not nest BEGIN, so this also shows that the first transaction really ended.
        auto tx = sqlite::Transaction::begin(conn);
        ASSERT_TRUE(tx.has_value());
        ASSERT_TRUE(conn.execute("INSERT INTO t VALUES (?1)", 2).has_value());
        ASSERT_TRUE(tx->commit().has_value());
    }
    EXPECT_EQ(count(), 1);
    auto second = conn.query_row("SELECT x FROM t", [](sqlite::Row& r) { return r.finish(r.get<std::int64_t>(0)); });
    // The surviving value is 2, from the committed transaction; the 1 was rolled back.
    EXPECT_EQ(second.value_or(-1), 2);
}

TEST(Ids, UuidsAreVersion4AndDistinct) {
    // The third group must start with 4, the version, and the fourth with 8, 9, a or b, the
    // variant. Hex digits are lower case.
    static const std::regex re("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        auto id = db::new_uuid_v4();
        ASSERT_TRUE(id.has_value());
        ASSERT_TRUE(std::regex_match(*id, re)) << *id;
        seen.insert(*id);
    }
    // The set drops duplicates, so a full count means no id came twice.
    EXPECT_EQ(seen.size(), 2000u);
}

}  // namespace
