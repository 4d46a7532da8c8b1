// Which command lines carry a link of the program's own scheme.
#include <gtest/gtest.h>

#include "shell/deep_link.hpp"

namespace moriv::shell {
namespace {

TEST(DeepLink, OnlyASoleLinkOfOurSchemeCounts) {
    using Args = std::vector<std::string>;
    const struct {
        Args args;
        std::optional<std::string> link;
    } cases[] = {
        {{"moriv://x"}, "moriv://x"},
        {{"moriv://open?project=/home/a%20b"}, "moriv://open?project=/home/a%20b"},
        {{"MORIV://x"}, "MORIV://x"},
        {{"moriv:lesson/3"}, "moriv:lesson/3"},
        {{}, std::nullopt},
        {{"moriv://x", "second"}, std::nullopt},
        {{"--flag", "moriv://x"}, std::nullopt},
        {{"https://moriv.dev"}, std::nullopt},
        {{"moriv-app://localhost"}, std::nullopt},
        {{"morivx://x"}, std::nullopt},
        {{"/home/me/project"}, std::nullopt},
        {{"moriv"}, std::nullopt},
        {{"moriv://a b"}, std::nullopt},
        {{"1moriv://x"}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += "[" + a + "]";
        EXPECT_EQ(deep_link_from_args(c.args), c.link) << shown;
    }
}

}  // namespace
}  // namespace moriv::shell
