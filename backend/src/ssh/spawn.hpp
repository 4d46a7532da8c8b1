#pragma once
// Completion of the owner's detached work: an exception that escapes a task is logged, never
// thrown out of the worker pool's threads (which would end the program).
#include <exception>
#include <string>

#include "ssh/log.hpp"

namespace moriv::ssh {

inline auto spawn_guard(std::string what) {
    return [what = std::move(what)](std::exception_ptr e) {
        if (!e) return;
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            log(spdlog::level::err, kClientTarget, "{} task failed: {}", what, x.what());
        } catch (...) {
            log(spdlog::level::err, kClientTarget, "{} task failed", what);
        }
    };
}

}  // namespace moriv::ssh
