#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "shell/context.hpp"

using moriv::shell::web_memory_settings;
using moriv::shell::WebMemory;

// WebKit's setters drop a value out of range or out of order with the others and keep the old one:
// every share asked for must be the one the web processes get.
TEST(WebMemory, EveryShareAskedForIsTheOneWebKitKeeps) {
    const WebMemory cases[] = {
        WebMemory{},           // the app's own
        {1024, 0.6, 0.8, 10},  // conservative above WebKit's default strict share
        {1024, 0.1, 0.2, 60},  // strict below WebKit's default conservative share
        {4096, 0.001, 0.999, 0.5},
    };
    for (const auto& m : cases) {
        SCOPED_TRACE(::testing::Message() << m.limit_mb << " " << m.conservative << " " << m.strict);
        WebKitMemoryPressureSettings* s = web_memory_settings(m);
        EXPECT_EQ(webkit_memory_pressure_settings_get_memory_limit(s), m.limit_mb);
        EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_conservative_threshold(s), m.conservative);
        EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_strict_threshold(s), m.strict);
        EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_kill_threshold(s), 0);
        EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_poll_interval(s), m.poll_seconds);
        webkit_memory_pressure_settings_free(s);
    }
}
