#pragma once
// The program's version as its one source keeps it: frontend/package.json of this source tree,
// read at test time, so a build that took its number from anywhere else is caught.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lib/json.hpp"

namespace moriv::test {

inline std::string package_version() {
    // support/ -> tests/ -> backend/ -> the repository.
    auto repo = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
    std::ifstream in(repo / "frontend" / "package.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto package = Json::parse(text, nullptr, false);
    if (!package.is_object() || !package.contains("version")) return "(no frontend/package.json version)";
    return package["version"].get<std::string>();
}

}  // namespace moriv::test
