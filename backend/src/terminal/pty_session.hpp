#pragma once
// One child in a pseudo-terminal and everything that serves it: the child, its keyboard input,
// its reader thread and its stop. Terminals and the assistant chat both run theirs through this,
// so no command handler starts, joins or waits for a thread itself.
//
//   auto s = PtySession::start(cmd, options);       // the child runs; nothing is read yet
//   s->start_reader({on_text, on_end});              // decoded text in order, then the end, once
//   s->stop();                                       // or let it go out of scope
//
// Stopping never waits for the child: the group is hung up, the end is handed on at once, and a
// timer on the shared worker pool gives the child its time to go before killing the group and
// joining the threads.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/pty.hpp"
#include "terminal/flow.hpp"

namespace moriv {

struct PtySessionError {
    enum class Step { OpenPty, Spawn, Writer, Reader, WriterThread, ReaderThread };
    Step step;
    std::string detail;

    // The command's error text ("Failed to open PTY: …"); callers that name what they spawn
    // word a failed spawn themselves.
    std::string text() const;
};

struct PtySessionOptions {
    platform::PtySize size;
    // Keyboard input through a writer thread of its own; without it the writer is only held.
    bool input = true;
    // How long a stopped child and its reader get to end before the group is killed.
    std::chrono::milliseconds stop_wait{2000};
    // What the logs call it ("Terminal", "Chat").
    std::string name = "Terminal";
};

// Where the reader hands its output: the text of each read, decoded as UTF-8 with a character
// cut by the read size carried to the next one, then, once and last, the end.
struct PtyOutput {
    std::function<void(std::string text)> text;
    std::function<void()> end;
    // When set, runs each time the terminal has nothing more for now, before the reader waits.
    std::function<void()> idle;
    // When set, the reader waits for room in it before each read; stopping closes it.
    std::shared_ptr<OutputWindow> window;
    // When set, offered first each read that is valid UTF-8 as it stands (none of it held back),
    // without the text copy; answers false when it does not take it, and the read goes to `text`.
    std::function<bool(std::string_view bytes)> bytes;
};

// The child, its terminal ends and its threads; kept out of this header.
struct PtySessionParts;

class PtySession {
public:
    // Opens the terminal and starts the child, and with input its writer thread.
    static std::expected<PtySession, PtySessionError> start(const platform::PtyCommand& cmd,
                                                            const PtySessionOptions& options);
    PtySession(PtySession&&) noexcept;
    PtySession& operator=(PtySession&&) noexcept;
    // Stops the session (see stop()).
    ~PtySession();

    // Starts reading the child's output into `output`. Once.
    std::expected<void, PtySessionError> start_reader(PtyOutput output);
    // Queues keyboard input; false when it was dropped (queue full, stopped, or no input).
    bool write(std::string data);
    std::expected<void, std::string> resize(platform::PtySize size);

    // Ends the session: the child's group is hung up, the writer and reader stop, and the end
    // has been handed on by the time this returns (unless the reader is stuck handing on text
    // for longer than the stop wait). Waiting for the child is left to the worker pool.
    void stop();

private:
    explicit PtySession(std::unique_ptr<PtySessionParts> parts);
    std::unique_ptr<PtySessionParts> parts_;
};

}  // namespace moriv
