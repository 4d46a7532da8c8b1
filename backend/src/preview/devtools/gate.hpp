#pragma once
// What the devtools bridge lets through to the application's page: long texts cut, and at most a
// panel's worth of console and network entries per second. Past the budget the newest entries are
// kept (the panels show only their newest 500) and handed on together at the end of the second,
// after a note of how many were skipped; the app's page never has more than that to take in.
#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/json.hpp"
#include "preview/devtools/routing.hpp"

namespace moriv::preview {

// The panels' own cap.
inline constexpr std::size_t kGateKeep = 500;
// Entries handed on at once per kind and window; the rest wait for the window's end.
inline constexpr std::size_t kGateDirect = 250;
inline constexpr std::chrono::milliseconds kGateWindow{1000};
// Answers to the automation commands per window; a page sending more is not answering requests.
inline constexpr std::size_t kGateAnswers = 20;
// One text of an entry, in bytes, and one entry as JSON text: above what the agent itself lets
// through, so that only a page writing to the socket on its own meets these.
inline constexpr std::size_t kGateMaxText = 16 * 1024;
inline constexpr std::size_t kGateMaxEntry = 24 * 1024;

// Cuts every text in `v` longer than kGateMaxText at a character boundary, with a note of what is
// left out; an entry still over kGateMaxEntry gets its arguments replaced by their cut JSON text.
void cut_console_event(Json& event);
void cut_network_event(Json& event);
// `text` cut at a UTF-8 character boundary to at most `max` bytes and the note; unchanged if shorter.
std::string cut_text(std::string text, std::size_t max);

// Answers of the page to the automation commands (inspect, snapshot, screenshot) are answers, not
// a stream: each passes only for a request still waiting for it, once, within the request's time
// limit. A page that sends them on its own gets nothing through.
inline constexpr std::size_t kAwaitedMax = 32;
// The largest answer message handed on, as the page sent it: a screenshot of a large view as a
// PNG data URL, and an element or page description of a few MiB. A larger answer is handed on with
// its data left out and a note.
inline constexpr std::size_t kScreenshotAnswerMax = 32u * 1024u * 1024u;
inline constexpr std::size_t kDescriptionAnswerMax = 4u * 1024u * 1024u;
// The in-page element picker answers without a command, each a short description; its answers
// carry ids with this prefix and pass within the answer budget when they are this small.
inline constexpr std::string_view kPickerPrefix = "pick-";
inline constexpr std::size_t kPickerAnswerMax = 64u * 1024u;

class AwaitedAnswers {
public:
    using Clock = std::chrono::steady_clock;
    // A request that waits for one answer of `type` ("inspect-result", ...) with `request_id`
    // (null for a request without one) until `deadline`. Past kAwaitedMax the oldest gives way.
    void expect(std::string type, Json request_id, Clock::time_point deadline);
    // Takes the waiting request this answer is for; false when none waits (or its time is up).
    bool take(const std::string& type, const Json& request_id, Clock::time_point now);
    // Whether any request still waits.
    bool any(Clock::time_point now);
    std::size_t size() const { return waiting_.size(); }

private:
    struct Waiting {
        std::string type;
        Json id;
        Clock::time_point deadline;
    };
    void drop_expired(Clock::time_point now);
    std::deque<Waiting> waiting_;
};

// How long each request waits for its answer, as long as the page waits for it.
std::chrono::milliseconds answer_time_limit(std::string_view type);
// The most bytes of one answer message of `type` handed on.
std::size_t answer_size_limit(std::string_view type);

class Gate {
public:
    using Clock = std::chrono::steady_clock;
    using Event = std::pair<std::string, Json>;

    // The events to emit now for one routed event (often it alone, sometimes none).
    std::vector<Event> offer(Clock::time_point now, std::string event, Json payload);
    // Whether one more answer may pass in this window (a native screenshot is one too).
    bool allow_answer(Clock::time_point now);
    // What waited for the end of the window, once it has ended; empty before.
    std::vector<Event> flush(Clock::time_point now);
    // When flush has something to hand on; Clock::time_point::max() when nothing waits.
    Clock::time_point next_flush() const;

private:
    struct Kind {
        std::size_t sent = 0;
        std::size_t skipped = 0;
        std::deque<Event> held;
    };
    void roll(Clock::time_point now);
    std::vector<Event> take_held();

    Clock::time_point window_start_{};
    bool started_ = false;
    Kind console_, network_;
    std::size_t answers_ = 0;
};

}  // namespace moriv::preview
