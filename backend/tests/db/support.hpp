#pragma once
// Shared fixtures of the database tests: a temporary folder, a migrated database in it, and a
// command registry with the db_ commands, called as the page calls them. LogCapture comes from
// support/log_capture.hpp.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/commands.hpp"
#include "db/database.hpp"
#include "lib/command.hpp"
#include "support/commands.hpp"
#include "support/log_capture.hpp"

namespace moriv::test {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (root() / "moriv-db-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    // Every command commits (and syncs) on its own; a memory file system keeps that off the disk.
    // An explicit TMPDIR still wins.
    static std::filesystem::path root() {
        if (const char* t = std::getenv("TMPDIR"); t && *t) return t;
        if (::access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
        return std::filesystem::temp_directory_path();
    }
    std::filesystem::path path_;
};

// A migrated database in a temporary folder with the db_ commands registered over it.
class DbTest : public ::testing::Test, public test::CommandHarness<> {
protected:
    void SetUp() override {
        auto db = db::init_at(dir.path() / "moriv");
        ASSERT_TRUE(db.has_value()) << db.error().display();
        this->db = *db;
        states->manage(this->db);
        declare(register_db_commands);
    }

    // Direct SQL for arranging rows and looking at them behind the commands.
    void sql(const std::string& text) {
        auto c = db->lock();
        ASSERT_TRUE(c.has_value());
        auto r = (*c)->execute_batch(text);
        ASSERT_TRUE(r.has_value()) << r.error().display() << "\n" << text;
    }
    std::int64_t scalar(const std::string& text) {
        auto c = db->lock();
        if (!c) return -999;
        auto v = (*c)->query_row(text, [](sqlite::Row& r) { return r.finish(r.get<std::int64_t>(0)); });
        EXPECT_TRUE(v.has_value()) << (v ? "" : v.error().display());
        return v.value_or(-999);
    }

    std::string new_project(const std::string& path) {
        return ok("db_create_project", {{"name", "p"}, {"path", path}})["id"];
    }

    TempDir dir;
    std::shared_ptr<DbState> db;
};

// The invalid-args wording of the dispatcher.
// An object's keys in the order they were written.
inline std::vector<std::string> keys_of(const Json& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}

inline std::string invalid(const std::string& key, const std::string& command, const std::string& cause) {
    return "invalid args `" + key + "` for command `" + command + "`: " + cause;
}

}  // namespace moriv::test
