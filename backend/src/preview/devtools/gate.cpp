/*
 * Trims what a page sends and meters it in windows, in front of the application's page. offer cuts
 * a console or network entry, then returns it at once or queues it by kind; flush empties the
 * queues once the window has ended, and next_flush tells a caller when that is. Other events pass
 * through allow_answer's count instead. offer, flush and allow_answer share one window start, so
 * whichever first sees a new window resets the counts. AwaitedAnswers is separate state: a list of
 * open requests from which take removes the one an answer matches.
 */
#include "preview/devtools/gate.hpp"

namespace moriv::preview {

namespace {

// Deeper values than this are not walked (nor shown usefully by the panel).
constexpr int kMaxDepth = 32;
constexpr std::size_t kShortText = 256;
constexpr std::size_t kMaxStack = 4000;

// Works in place and recurses through arrays and object values; object keys are left as they are.
// The depth bound also limits the recursion, so a deeply nested value cannot exhaust the stack.
void cut_strings(Json& v, std::size_t max, int depth) {
    if (v.is_string()) {
        auto& s = v.get_ref<std::string&>();
        if (s.size() > max) s = cut_text(std::move(s), max);
        return;
    }
    if (!v.is_structured()) return;
    if (depth >= kMaxDepth) {
        v = "…";
        return;
    }
    for (auto& child : v) cut_strings(child, max, depth + 1);
}

// Starting one level short of the limit means a plain text is cut as usual, while arrays or
// objects nested inside the member collapse to an ellipsis. These members are expected to be flat.
void cut_member(Json& event, const char* key, std::size_t max) {
    auto it = event.find(key);
    if (it != event.end()) cut_strings(*it, max, kMaxDepth - 1);
}

// The note is itself a console event, even when it counts network entries. Its timestamp comes
// from the system clock in milliseconds since the epoch, because the gate's steady clock has no
// calendar meaning.
Gate::Event note(std::size_t skipped, const char* what) {
    return encode_event(events::PreviewConsole{
        "warn",
        {Json(std::to_string(skipped) + " " + what + " skipped: the page sent them faster than the panel can show")},
        static_cast<double>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count()),
        std::nullopt});
}

}  // namespace

std::string cut_text(std::string text, std::size_t max) {
    if (text.size() <= max) return text;
    // With max 256 and a 300-byte text whose two-byte character fills bytes 255 and 256, the cut
    // moves back to 255 and the note reports 45 bytes.
    std::size_t at = max;
    // Back to the first byte of a UTF-8 sequence.
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    std::size_t left = text.size() - at;
    text.resize(at);
    text += "… [" + std::to_string(left) + " more bytes cut]";
    return text;
}

void cut_console_event(Json& event) {
    cut_member(event, "level", kShortText);
    cut_member(event, "stack", kMaxStack);
    auto args = event.find("args");
    if (args == event.end()) return;
    cut_strings(*args, kGateMaxText, 0);
    // Two texts of 16 KiB each pass the cut above but make an entry over 24 KiB, so the size is
    // checked again as a whole. The replace handler matters: the default one throws on invalid
    // UTF-8.
    if (event.dump(-1, ' ', false, Json::error_handler_t::replace).size() <= kGateMaxEntry) return;
    // Many texts, each within bounds: the arguments become one cut text.
    std::string all = args->dump(-1, ' ', false, Json::error_handler_t::replace);
    *args = Json::array({cut_text(std::move(all), kGateMaxText)});
}

void cut_network_event(Json& event) {
    cut_member(event, "url", kGateMaxText);
    for (const char* key : {"method", "statusText", "reqType", "error"}) cut_member(event, key, kShortText);
}

// Resets the counts but not the held entries. offer therefore flushes before it rolls, as a moved
// window start would also move next_flush.
void Gate::roll(Clock::time_point now) {
    if (started_ && now - window_start_ < kGateWindow) return;
    started_ = true;
    window_start_ = now;
    console_.sent = network_.sent = answers_ = 0;
}

std::vector<Gate::Event> Gate::take_held() {
    std::vector<Event> out;
    // Order is kept within a kind only: all console entries come out before the network ones.
    for (auto [kind, what] : {std::pair{&console_, "console messages"}, std::pair{&network_, "network entries"}}) {
        if (kind->skipped > 0) out.push_back(note(kind->skipped, what));
        kind->skipped = 0;
        for (auto& e : kind->held) out.push_back(std::move(e));
        kind->held.clear();
    }
    return out;
}

bool Gate::allow_answer(Clock::time_point now) {
    roll(now);
    // Refused answers are counted too; the values 0 to 19 pass and the rest of the window is
    // refused.
    return answers_++ < kGateAnswers;
}

std::vector<Gate::Event> Gate::offer(Clock::time_point now, std::string event, Json payload) {
    std::vector<Event> out;
    if (started_ && now - window_start_ >= kGateWindow) out = flush(now);
    roll(now);
    Kind* kind = event == event_name<events::PreviewConsole>()   ? &console_
                 : event == event_name<events::PreviewNetwork>() ? &network_
                                                                 : nullptr;
    if (!kind) {
        if (allow_answer(now)) out.emplace_back(std::move(event), std::move(payload));
        return out;
    }
    if (kind == &console_) cut_console_event(payload);
    else cut_network_event(payload);
    // Once something is held, later entries of that kind must queue behind it, or they would
    // overtake it.
    if (kind->held.empty() && kind->sent < kGateDirect) {
        ++kind->sent;
        out.emplace_back(std::move(event), std::move(payload));
        return out;
    }
    kind->held.emplace_back(std::move(event), std::move(payload));
    // In a fresh window 250 entries pass and the next 500 are held, so the 751st pushes out the
    // oldest held one and counts one skipped.
    if (kind->held.size() > kGateKeep) {
        kind->held.pop_front();
        ++kind->skipped;
    }
    return out;
}

std::vector<Gate::Event> Gate::flush(Clock::time_point now) {
    if (next_flush() > now) return {};
    // Read before take_held empties the queues. With 100 held, 150 more may pass directly in the
    // new window; with 500 held, none may.
    std::size_t console_held = console_.held.size(), network_held = network_.held.size();
    auto out = take_held();
    // What was held counts against the new window, so a steady flood gets a panel's worth a second.
    started_ = true;
    window_start_ = now;
    answers_ = 0;
    console_.sent = console_held;
    network_.sent = network_held;
    return out;
}

Gate::Clock::time_point Gate::next_flush() const {
    if (console_.held.empty() && network_.held.empty()) return Clock::time_point::max();
    return window_start_ + kGateWindow;
}

void AwaitedAnswers::drop_expired(Clock::time_point now) {
    std::erase_if(waiting_, [now](const Waiting& w) { return w.deadline <= now; });
}

void AwaitedAnswers::expect(std::string type, Json request_id, Clock::time_point deadline) {
    // Expired requests go first, so that they don't cost a live one its place when the list is
    // full.
    drop_expired(Clock::now());
    if (waiting_.size() >= kAwaitedMax) waiting_.pop_front();
    waiting_.push_back({std::move(type), std::move(request_id), deadline});
}

bool AwaitedAnswers::take(const std::string& type, const Json& request_id, Clock::time_point now) {
    drop_expired(now);
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        // Two equal requests need two answers, since each match removes only the oldest. Requests
        // without an id match on null against null.
        if (it->type == type && it->id == request_id) {
            waiting_.erase(it);
            return true;
        }
    }
    return false;
}

bool AwaitedAnswers::any(Clock::time_point now) {
    drop_expired(now);
    return !waiting_.empty();
}

std::chrono::milliseconds answer_time_limit(std::string_view type) {
    return std::chrono::milliseconds(type == "screenshot-result" ? 10'000 : 5'000);
}

std::size_t answer_size_limit(std::string_view type) {
    return type == "screenshot-result" ? kScreenshotAnswerMax : kDescriptionAnswerMax;
}

}  // namespace moriv::preview
