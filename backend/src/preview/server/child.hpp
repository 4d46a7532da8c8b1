#pragma once
// A development server's process: started directly from an argument list in a process group of
// its own, standard output and standard error on pipes, reaped by a waiter of its own.
#include <atomic>
#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace moriv::preview {

struct SpawnRequest {
    std::string command;
    std::vector<std::string> args;
    std::optional<std::string> cwd;
    std::map<std::string, std::string> env;  // set on top of the application's environment
};

// Owns the read ends of the two pipes until they are taken.
struct Pipe {
    int fd = -1;
    Pipe() = default;
    explicit Pipe(int f) : fd(f) {}
    Pipe(Pipe&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Pipe& operator=(Pipe&& o) noexcept;
    ~Pipe();
};

class ServerChild {
public:
    // Fails with the system's error text.
    static std::expected<std::unique_ptr<ServerChild>, std::string> spawn(const SpawnRequest& request);
    ~ServerChild();

    int pid() const { return pid_; }
    Pipe take_stdout() { return std::move(out_); }
    Pipe take_stderr() { return std::move(err_); }

    // SIGTERM to the group now, SIGKILL to what is left of it after `grace`; does not wait.
    void stop(std::chrono::milliseconds grace);
    // The same, waiting until the group is gone or killed (for the end of the application).
    void stop_and_wait(std::chrono::milliseconds grace);

private:
    ServerChild() = default;
    int pid_ = -1;
    Pipe out_, err_;
    std::shared_ptr<std::atomic<bool>> reaped_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace moriv::preview
