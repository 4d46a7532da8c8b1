#pragma once
// Some areas' commands on a registry of their own, called as the page calls them. Every handler
// runs inline, so each answer has arrived when the call returns; events go to `sink`.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lib/app_handle.hpp"
#include "lib/command.hpp"
#include "lib/json.hpp"
#include "support/call.hpp"
#include "support/events.hpp"

namespace moriv::test {

template <class Sink = CapturingSink>
struct CommandHarness {
    std::shared_ptr<Sink> sink = std::make_shared<Sink>();
    std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
    std::unique_ptr<CommandRegistry> registry;

    // Once the states are managed: the registry, with the commands each function declares.
    template <class... Declare>
    void declare(Declare... declare_commands) {
        registry = std::make_unique<CommandRegistry>(states, AppHandle(sink), inline_executors());
        (declare_commands(*registry), ...);
    }

    Answer call(const std::string& name, Json args = Json::object()) {
        return call_command(*registry, name, std::move(args));
    }
    // The answer of a call that must succeed.
    Json ok(const std::string& name, Json args = Json::object()) {
        auto a = call(name, std::move(args));
        EXPECT_TRUE(a.has_value()) << name << ": " << (a ? "" : a.error());
        return a.value_or(Json("<failed>"));
    }
    // The error text of a call that must fail.
    std::string err(const std::string& name, Json args = Json::object()) {
        auto a = call(name, std::move(args));
        EXPECT_FALSE(a.has_value()) << name << " answered " << (a ? a->dump() : "");
        return a ? std::string("<succeeded>") : a.error();
    }
};

}  // namespace moriv::test
