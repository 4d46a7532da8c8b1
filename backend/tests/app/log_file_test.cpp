// The log file: written beside standard output, rotated at its size with a bounded number of
// files, and its tail read back for a bug report in whole lines.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/logging.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using moriv::logging::LogFile;

namespace {

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

// Line `i` as the test logs it: numbered, so an order or a gap shows.
std::string numbered(int i) { return "line " + std::to_string(100000 + i) + " " + std::string(40, 'x'); }

}  // namespace

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = spdlog::default_logger(); }
    void TearDown() override {
        // No file stays installed for the tests after this one.
        moriv::logging::init(nullptr, std::nullopt);
        spdlog::set_default_logger(previous_);
    }
    moriv::test::TempDir dir_{"moriv-log"};
    std::shared_ptr<spdlog::logger> previous_;
};

TEST_F(LogFileTest, RotatesAtItsSizeAndKeepsAFixedNumberOfFiles) {
    LogFile file{dir_.path() / "state" / "moriv", 4096, 3};
    ASSERT_TRUE(moriv::logging::init(nullptr, file));
    const int total = 400;  // about 36 KiB: many times what the three files hold
    for (int i = 0; i < total; ++i) spdlog::info("{}", numbered(i));
    spdlog::default_logger()->flush();

    // The folder is the user's own.
    EXPECT_EQ(fs::status(file.folder).permissions() & fs::perms::all, fs::perms::owner_all);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(file.folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"moriv.1.log", "moriv.2.log", "moriv.log"}));
    // Oldest first, the three files hold the last lines written, in order, with none missing.
    std::string kept;
    for (const char* n : {"moriv.2.log", "moriv.1.log", "moriv.log"}) {
        auto text = read_all(file.folder / n);
        EXPECT_LE(text.size(), file.max_bytes) << n;
        if (std::string(n) != "moriv.log") {
            EXPECT_GT(text.size(), file.max_bytes / 2) << n;
        }
        kept += text;
    }
    auto lines = lines_of(kept);
    ASSERT_FALSE(lines.empty());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        int i = total - static_cast<int>(lines.size()) + static_cast<int>(k);
        ASSERT_NE(lines[k].find(" info app_lib: " + numbered(i)), std::string::npos) << lines[k];
    }
}

TEST_F(LogFileTest, TailIsTheLastWholeLinesAcrossTheRotatedFile) {
    LogFile file{dir_.path() / "moriv", 4096, 3};
    ASSERT_TRUE(moriv::logging::init(nullptr, file));
    // Just past one rotation: the current file holds only a few lines.
    int total = 0;
    while (!fs::exists(file.folder / "moriv.1.log") || total < 2) spdlog::info("{}", numbered(total++));
    spdlog::info("{}", numbered(total++));
    spdlog::info("{}", numbered(total++));
    spdlog::default_logger()->flush();
    ASSERT_LT(read_all(file.current()).size(), 1000u);

    struct Case {
        std::size_t bytes, lines;
        std::size_t want_lines;  // 0: as many whole lines as the bytes hold
    };
    const Case cases[] = {
        {64 * 1024, 200, 0},  // the whole of both files
        {64 * 1024, 10, 10},  // reaches into moriv.1.log
        {64 * 1024, 1, 1},    // the newest line alone
        {1500, 200, 0},       // cut inside moriv.1.log: whole lines only
        {50, 200, 0},         // less than one line: nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes, " + std::to_string(c.lines) + " lines");
        auto tail = moriv::logging::log_tail(c.bytes, c.lines);
        EXPECT_LE(tail.size(), c.bytes);
        if (c.bytes == 50) {
            EXPECT_EQ(tail, "");
            continue;
        }
        ASSERT_FALSE(tail.empty());
        EXPECT_EQ(tail.back(), '\n');
        auto lines = lines_of(tail);
        if (c.want_lines) {
            EXPECT_EQ(lines.size(), c.want_lines);
        } else {
            EXPECT_GT(lines.size(), 2u);
        }
        // The newest lines, consecutive and each whole.
        for (std::size_t k = 0; k < lines.size(); ++k) {
            int i = total - static_cast<int>(lines.size()) + static_cast<int>(k);
            EXPECT_NE(lines[k].find(" info app_lib: " + numbered(i)), std::string::npos) << lines[k];
            EXPECT_EQ(lines[k].rfind("20", 0), 0u) << "a line cut at its start: " << lines[k];
        }
    }
    // The defaults: at most 64 KiB and 200 lines.
    auto tail = moriv::logging::log_tail();
    EXPECT_LE(tail.size(), moriv::logging::kTailBytes);
    EXPECT_LE(lines_of(tail).size(), moriv::logging::kTailLines);
}

TEST_F(LogFileTest, NoFileMeansAnEmptyTail) {
    // A folder that cannot be made: the logger still runs, to standard output only.
    std::ofstream(dir_.path() / "taken") << "a file, not a folder";
    ASSERT_TRUE(moriv::logging::init(nullptr, LogFile{dir_.path() / "taken" / "moriv"}));
    spdlog::info("only on standard output");
    EXPECT_EQ(moriv::logging::log_tail(), "");
    ASSERT_TRUE(moriv::logging::init(nullptr, std::nullopt));
    EXPECT_EQ(moriv::logging::log_tail(), "");
}

TEST(LogFileDefault, UnderTheUsersStateFolder) {
    moriv::test::ScopedEnv home("HOME", "/h");
    struct Case {
        std::optional<std::string> xdg;
        fs::path folder;
    } cases[] = {{"/x/state", "/x/state/moriv"}, {std::nullopt, "/h/.local/state/moriv"}};
    for (const auto& c : cases) {
        moriv::test::ScopedEnv xdg("XDG_STATE_HOME", c.xdg);
        auto file = moriv::logging::default_log_file();
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->current(), c.folder / "moriv.log");
        EXPECT_LE(file->max_bytes * file->files, 8u * 1024 * 1024) << "a few MB at most";
    }
}
