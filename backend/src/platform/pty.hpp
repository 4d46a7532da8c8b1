#pragma once
// Pseudo-terminals: open a pair, start one program on the slave side in its own session (the
// terminal as its controlling terminal), then talk to it through the master.
//
//   auto pair = open_pty({24, 80});
//   auto child = pair->slave.spawn(cmd, io);   // the slave is released by the caller right after
//   auto writer = pair->master.take_writer();
//   auto reader = pair->master.clone_reader();
//
// Releasing the master hangs up the child's process group and wakes the reader and the writer,
// so neither can outlive it blocked in a read or a write. Children are always reaped, by a wait
// on the io_context given at their start (no thread of their own); nobody has to wait for them.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace moriv::platform {

struct PtySize {
    std::uint16_t rows = 24;
    std::uint16_t cols = 80;
    std::uint16_t pixel_width = 0;
    std::uint16_t pixel_height = 0;
};

// What to start: the program (a bare name is looked up on the PATH of the child's environment),
// its arguments one by one, variables set on top of the base environment, and a directory.
struct PtyCommand {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;  // later entries win
    std::optional<std::filesystem::path> cwd;

    void arg(std::string a) { args.push_back(std::move(a)); }
    void set_env(std::string name, std::string value);
    // The value the child will see: the last set_env, else the base environment's.
    std::optional<std::string> env_value(std::string_view name) const;
};

// One end of the terminal (a descriptor and the link to its master), kept out of this header.
struct PtyEnd;
// What is known of a started child while it is not yet reaped.
struct PtyChildWatch;
struct PtyPair;

// Why a read ended.
enum class PtyReadEnd { Eof, Closed, Error };

class PtyReader {
public:
    PtyReader(PtyReader&&) noexcept;
    PtyReader& operator=(PtyReader&&) noexcept;
    ~PtyReader();

    // Blocks until output is available. Returns the number of bytes read (> 0), or how the
    // stream ended: the child side is gone (Eof), the master was released (Closed), or an error.
    // Interrupted reads are retried. `before_wait`, when set, runs each time nothing is there
    // and the read is about to wait for output.
    std::expected<std::size_t, PtyReadEnd> read(std::span<char> buf, const std::function<void()>& before_wait = {});

private:
    friend class PtyMaster;
    explicit PtyReader(std::unique_ptr<PtyEnd> end);
    std::unique_ptr<PtyEnd> end_;
};

class PtyWriter {
public:
    PtyWriter(PtyWriter&&) noexcept;
    PtyWriter& operator=(PtyWriter&&) noexcept;
    ~PtyWriter();

    // Writes every byte, waiting while the terminal's input buffer is full. Gives up with an
    // error text when the master is released or the terminal fails.
    std::expected<void, std::string> write_all(std::string_view bytes);
    // Writes what the terminal takes now, without waiting: the count written, 0 when its input
    // buffer is full.
    std::expected<std::size_t, std::string> write_now(std::string_view bytes);
    // True once the master has been released: nothing will ever be written again.
    bool closed() const;

private:
    friend class PtyMaster;
    explicit PtyWriter(std::unique_ptr<PtyEnd> end);
    std::unique_ptr<PtyEnd> end_;
};

// A started child. Releasing the handle neither waits for nor kills the child; it is reaped on
// the io_context it was started with, when it ends.
class PtyChild {
public:
    PtyChild(PtyChild&&) noexcept;
    PtyChild& operator=(PtyChild&&) noexcept;
    ~PtyChild();
    int pid() const { return pid_; }

    // True once the child has ended and been reaped.
    bool exited() const;
    // Once reaped: its exit code, or 128 + the signal that ended it.
    std::optional<int> exit_status() const;
    // Runs `f` once the child has been reaped: at once when it already is, else on the
    // io_context's thread that reaps it. `f` must not block.
    void on_exit(std::function<void()> f);
    // Kills the child's whole process group, unless the child is already reaped (its group id
    // may then belong to someone else).
    void kill_group();

private:
    friend class PtySlave;
    PtyChild(int pid, std::shared_ptr<PtyChildWatch> watch);
    int pid_ = -1;
    std::shared_ptr<PtyChildWatch> watch_;
};

class PtySlave {
public:
    PtySlave(PtySlave&&) noexcept;
    PtySlave& operator=(PtySlave&&) noexcept;
    ~PtySlave();

    // Starts the command with this terminal as its standard streams and controlling terminal; its
    // end is waited for on `waits`, which must run while children may end. A program that cannot
    // be started (not found, not executable, its folder not entered) fails here, with its reason.
    std::expected<PtyChild, std::string> spawn(const PtyCommand& cmd, boost::asio::io_context& waits);

private:
    friend std::expected<PtyPair, std::string> open_pty(PtySize);
    explicit PtySlave(std::unique_ptr<PtyEnd> end);
    std::unique_ptr<PtyEnd> end_;
};

class PtyMaster {
public:
    PtyMaster(PtyMaster&&) noexcept;
    PtyMaster& operator=(PtyMaster&&) noexcept;
    // Hangs up the child's process group and wakes the reader and writer (see release()).
    ~PtyMaster();

    std::expected<PtyWriter, std::string> take_writer();  // once
    std::expected<PtyReader, std::string> clone_reader();
    std::expected<void, std::string> resize(PtySize size);
    // Ends the terminal: the child's process group gets SIGHUP, the reader and writer stop.
    void release();

private:
    friend std::expected<PtyPair, std::string> open_pty(PtySize);
    explicit PtyMaster(std::unique_ptr<PtyEnd> end);
    std::unique_ptr<PtyEnd> end_;
    bool writer_taken_ = false;
};

struct PtyPair {
    PtyMaster master;
    PtySlave slave;
};

std::expected<PtyPair, std::string> open_pty(PtySize size);

}  // namespace moriv::platform
