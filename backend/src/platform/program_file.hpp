#pragma once
// The running program as a file: where it is, replacing it in one step, and starting it anew.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace moriv::platform {

// The resolved path of this process's executable.
std::expected<std::filesystem::path, std::string> current_executable();

// Writes `content` to a new file in `target`'s folder, lets `check` read it back from disk, gives
// it `target`'s mode, flushes it and renames it over `target`. `target` must be a regular file in
// a writable folder on a writable file system; on any failure the new file is removed and
// `target` is left as it was. The error names the step that failed.
std::expected<void, std::string> replace_file(
    const std::filesystem::path& target, std::string_view content,
    const std::function<std::expected<void, std::string>(const std::string&)>& check);

// execv: returns only on failure, with the reason.
std::string exec_program(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace moriv::platform
