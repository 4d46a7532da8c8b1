#pragma once
// For conditions no event announces (a process gone, a file written by another thread): polls
// until the condition holds or the bound is reached.
#include <chrono>
#include <thread>

namespace moriv::test {

template <class Cond>
bool eventually(Cond cond, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

}  // namespace moriv::test
