// The menu's handler and content, without a display: a recording sink stands in for the pages,
// and the log lines are read from a sink on the "app_lib" logger.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <set>
#include <sstream>
#include <tuple>

#include "app/setup.hpp"
#include "support/events.hpp"

namespace moriv {
namespace {

class MenuEvents : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = spdlog::default_logger();
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
        auto logger = std::make_shared<spdlog::logger>("app_lib", sink);
        logger->set_pattern("%l %n: %v");
        spdlog::set_default_logger(logger);
    }
    void TearDown() override { spdlog::set_default_logger(previous_); }

    std::ostringstream log_;
    std::shared_ptr<spdlog::logger> previous_;
};

TEST_F(MenuEvents, OwnItemsBecomeEventsAndEveryIdIsLogged) {
    struct Case {
        std::string id;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"settings", {"menu://settings"}},
        {"check-updates", {"menu://check-updates"}},
        // Exact and case-sensitive; the standard items are logged only.
        {"Settings", {}},
        {"check-updates ", {}},
        {"menu://settings", {}},
        {"copy", {}},
        {"quit", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("id \"" + c.id + "\"");
        log_.str("");
        auto sink = std::make_shared<test::CapturingSink>();
        handle_menu_event(AppHandle(sink), c.id);
        EXPECT_EQ(log_.str(), "info app_lib: Menu event: " + c.id + "\n");
        const auto events = sink->events();
        ASSERT_EQ(events.size(), c.events.size());
        for (size_t i = 0; i < c.events.size(); ++i) {
            EXPECT_EQ(events[i].name, c.events[i]);
            EXPECT_TRUE(events[i].payload.is_null());
        }
    }
}

TEST_F(MenuEvents, AHandleWithoutPagesOnlyLogs) {
    handle_menu_event(AppHandle{}, "settings");
    EXPECT_EQ(log_.str(), "info app_lib: Menu event: settings\n");
}

// The menu's shape: the two submenus in order, the own items with their texts, and no
// accelerator but Ctrl+comma, so the page keeps its own shortcuts.
TEST(ApplicationMenu, HasTheTwoSubmenusAndBindsOnlyCtrlComma) {
    using R = shell::MenuRole;
    const auto menu = application_menu();
    ASSERT_EQ(menu.submenus.size(), 2u);
    EXPECT_EQ(menu.submenus[0].title, "Moriv");
    EXPECT_EQ(menu.submenus[1].title, "Edit");

    auto roles = [](const shell::Submenu& s) {
        std::vector<R> out;
        for (const auto& e : s.entries) out.push_back(e.role);
        return out;
    };
    EXPECT_EQ(roles(menu.submenus[0]), (std::vector<R>{R::About, R::Separator, R::Item, R::Separator, R::Item,
                                                       R::Separator, R::Hide, R::Separator, R::Quit}));
    EXPECT_EQ(roles(menu.submenus[1]),
              (std::vector<R>{R::Undo, R::Redo, R::Separator, R::Cut, R::Copy, R::Paste, R::SelectAll}));

    std::vector<std::tuple<std::string, std::string, std::string>> own;
    for (const auto& s : menu.submenus)
        for (const auto& e : s.entries)
            if (e.role == R::Item) own.emplace_back(e.id, e.text, e.accelerator);
            else EXPECT_EQ(e.accelerator, "");
    EXPECT_EQ(own, (std::vector<std::tuple<std::string, std::string, std::string>>{
                       {"settings", "Settings...", "<Control>comma"}, {"check-updates", "Check for Updates...", ""}}));
}

// The standard items' ids, as the handler receives them, never collide with the own items'.
TEST(ApplicationMenu, StandardIdsAreDistinctFromOwnIds) {
    using R = shell::MenuRole;
    std::set<std::string> seen{"settings", "check-updates"};
    for (R r : {R::About, R::Hide, R::Quit, R::Undo, R::Redo, R::Cut, R::Copy, R::Paste, R::SelectAll}) {
        auto id = shell::standard_id(r);
        EXPECT_FALSE(id.empty());
        EXPECT_TRUE(seen.insert(id).second) << id;
    }
    EXPECT_EQ(shell::standard_id(R::Item), "");
    EXPECT_EQ(shell::standard_id(R::Separator), "");
}

}  // namespace
}  // namespace moriv
