#pragma once
// Calls a command through the registry as the page does and takes its one answer. The registries
// of the tests run every handler inline, so the answer has arrived when dispatch returns.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lib/command.hpp"
#include "lib/json.hpp"

namespace moriv::test {

inline Answer call_command(CommandRegistry& registry, const std::string& name, Json args = Json::object()) {
    std::optional<Answer> got;
    int answers = 0;
    bool known = registry.dispatch(name, std::move(args), [&](Answer a) {
        got = std::move(a);
        ++answers;
    });
    EXPECT_TRUE(known) << name;
    EXPECT_EQ(answers, 1) << name;
    return got.value_or(std::unexpected(std::string("no answer")));
}

}  // namespace moriv::test
