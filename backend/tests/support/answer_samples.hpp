#pragma once
// Real answers of commands for the page's contract test, which checks each against the answer
// type the command list gives (one validator, on the page). Each test program that collects
// answers writes one file, <name>.json, into the folder MORIV_CONTRACT_SAMPLES names, else into
// the build's contract-answers folder: [{"command", "args", "answer"}].
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "lib/json.hpp"
#include "support/commands.hpp"

namespace moriv::test {

class AnswerSamples {
public:
    explicit AnswerSamples(std::string name) : name_(std::move(name)) {}

    // Calls the command, which must succeed, and keeps its answer.
    template <class Harness>
    Json call(Harness& h, const std::string& command, Json args = Json::object()) {
        Json answer = h.ok(command, args);
        samples_.push_back(Json{{"command", command}, {"args", std::move(args)}, {"answer", answer}});
        return answer;
    }

    // Writes the kept answers; a test that failed writes none, so no half set is checked.
    void write() const {
        if (::testing::Test::HasFailure()) return;
        std::filesystem::path dir = folder();
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        ASSERT_FALSE(ec) << dir << ": " << ec.message();
        std::filesystem::path file = dir / (name_ + ".json");
        std::ofstream out(file, std::ios::trunc);
        out << samples_.dump(1) << "\n";
        out.close();
        ASSERT_TRUE(out.good()) << "cannot write " << file;
    }

    static std::filesystem::path folder() {
        if (const char* d = std::getenv("MORIV_CONTRACT_SAMPLES"); d && *d) return d;
        return MORIV_CONTRACT_SAMPLES_DIR;
    }

private:
    std::string name_;
    Json samples_ = Json::array();
};

}  // namespace moriv::test
