// The devtools bridge driven by a real WebSocket client on loopback, and its message routing.
#include <string>

#include "preview/devtools/agent.hpp"
#include "preview/devtools/bridge.hpp"
#include "preview/devtools/gate.hpp"
#include "preview/devtools/routing.hpp"
#include "preview/support.hpp"
#include "preview/ws_client.hpp"
#include "support/log_capture.hpp"
#include "support/processes.hpp"

namespace moriv {
namespace {

using preview::DevToolsBridge;
using preview::route_agent_message;
using previewtest::CapturingSink;
using previewtest::WsClient;

// Joins event name and payload text into one string, so a row also pins the order of the keys and
// the form of numbers, such as 0.0 against 0.
std::string routed_dump(const std::string& text) {
    auto r = route_agent_message(text);
    return r ? r->event + " " + r->payload.dump() : "ignored";
}

// A message counts only if it is an object whose "type" is a known string in the exact case. Past
// that, a field that is missing or of the wrong kind gets its default instead of spoiling the
// message, and a console "stack" that is not a string is left out.
TEST(BridgeRouting, DefaultsIntegersAndIgnoredMessages) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Status and response size take integers only: 200.5, 200.0 and 2e2 all become null. The range
    // is that of a signed 64-bit number, so 9223372036854775807 is kept and 9223372036854775808,
    // one more, becomes null. An answer with a requestId is wrapped together with it; one without
    // is passed on as its bare data, or null when there is none.
    for (
        auto [in, out] : {
            Case{"not json", "ignored"},
            Case{"[1,2]", "ignored"},
            Case{R"({"level":"log"})", "ignored"},
            Case{R"({"type":5})", "ignored"},
            Case{R"({"type":"Console"})", "ignored"},
            Case{R"({"type":"console"})", R"(preview://console {"level":"log","args":[],"timestamp":0.0})"},
            Case{R"({"type":"console","level":"trace","args":[1,"a",null],"timestamp":5,"stack":"s"})",
                 R"(preview://console {"level":"trace","args":[1,"a",null],"timestamp":5.0,"stack":"s"})"},
            Case{R"({"type":"console","level":3,"args":"x","stack":7})",
                 R"(preview://console {"level":"log","args":[],"timestamp":0.0})"},
            Case{
                R"({"type":"network"})",
                R"(preview://network {"method":"GET","url":"","status":null,"statusText":"","reqType":"fetch","startTime":0.0,"duration":null,"responseSize":null,"error":null})"},
            Case{
                R"({"type":"network","method":"POST","url":"/a","status":200,"statusText":"OK","reqType":"xhr","startTime":1.5,"duration":2,"responseSize":-3,"error":"e"})",
                R"(preview://network {"method":"POST","url":"/a","status":200,"statusText":"OK","reqType":"xhr","startTime":1.5,"duration":2.0,"responseSize":-3,"error":"e"})"},
            Case{
                R"({"type":"network","status":200.5,"responseSize":2e2})",
                R"(preview://network {"method":"GET","url":"","status":null,"statusText":"","reqType":"fetch","startTime":0.0,"duration":null,"responseSize":null,"error":null})"},
            Case{
                R"({"type":"network","status":200.0,"responseSize":9223372036854775808})",
                R"(preview://network {"method":"GET","url":"","status":null,"statusText":"","reqType":"fetch","startTime":0.0,"duration":null,"responseSize":null,"error":null})"},
            Case{
                R"({"type":"network","status":9223372036854775807,"responseSize":-9223372036854775808})",
                R"(preview://network {"method":"GET","url":"","status":9223372036854775807,"statusText":"","reqType":"fetch","startTime":0.0,"duration":null,"responseSize":-9223372036854775808,"error":null})"},
            Case{R"({"type":"inspect-result"})", "preview://inspect-result null"},
            Case{R"({"type":"snapshot-result","data":{"tag":"body"}})", R"(preview://snapshot-result {"tag":"body"})"},
            Case{R"({"type":"screenshot-result","data":"data:image/png;base64,AA"})",
                 R"(preview://screenshot-result "data:image/png;base64,AA")"},
            Case{R"({"type":"inspect-result","data":null,"requestId":"r7"})",
                 R"(preview://inspect-result {"requestId":"r7","data":null})"},
        })
        EXPECT_EQ(routed_dump(in), out) << in;

    // A tainted answer without data asks for a native screenshot under the same request id. The
    // second message is tainted too but brings data, and that is enough to leave the flag off.
    auto tainted = route_agent_message(R"({"type":"screenshot-result","data":null,"tainted":true,"requestId":"r1"})");
    ASSERT_TRUE(tainted);
    EXPECT_TRUE(tainted->needs_native_screenshot);
    EXPECT_EQ(tainted->request_id, "r1");
    EXPECT_FALSE(
        route_agent_message(R"({"type":"screenshot-result","data":"x","tainted":true})")->needs_native_screenshot);
}

TEST(BridgeAgent, BothPortPlaceholdersAndTheTokenAreFilled) {
    std::string raw(preview::kDevtoolsAgentScript);
    std::size_t placeholders = 0;
    for (auto at = raw.find("__MORIV_DEVTOOLS_PORT__"); at != std::string::npos;
         at = raw.find("__MORIV_DEVTOOLS_PORT__", at + 1))
        ++placeholders;
    // Pins the script's side of the bargain: with two places to fill, replacing only the first
    // would leave a port placeholder in the result checked below.
    EXPECT_EQ(placeholders, 2u);
    std::string a = preview::prepare_agent(43210, "abc123");
    EXPECT_EQ(a.find("__MORIV_DEVTOOLS_PORT__"), std::string::npos);
    EXPECT_EQ(a.find("__MORIV_DEVTOOLS_TOKEN__"), std::string::npos);
    EXPECT_NE(a.find("ws://127.0.0.1:43210"), std::string::npos);
    EXPECT_NE(a.find("var PORT = 43210;"), std::string::npos);
    EXPECT_NE(a.find("'abc123'"), std::string::npos);
}

// Members are destroyed in reverse order, so the bridge goes before the log and the sink that its
// thread may still write to.
struct BridgeFixture : ::testing::Test {
    std::shared_ptr<CapturingSink> rec = std::make_shared<CapturingSink>();
    std::unique_ptr<test::LogCapture> log = std::make_unique<test::LogCapture>();
    std::unique_ptr<DevToolsBridge> bridge;
    void SetUp() override {
        auto b = DevToolsBridge::start(AppHandle(rec));
        ASSERT_TRUE(b) << b.error();
        bridge = std::move(*b);
    }
    // The bridge's thread ends before the log capture goes: a handshake that ends as the test's
    // clients close is still logged then.
    void TearDown() override {
        // The bridge is null when SetUp failed, and TearDown runs even then.
        if (bridge) bridge->stop_and_join();
    }
    // Has to be this exact form: the handshake compares the Host header, and "localhost" with the
    // same port is refused.
    std::string host() const { return "127.0.0.1:" + std::to_string(bridge->port()); }
    std::string path() const { return "/" + bridge->token(); }
    // Returns the client even when the handshake failed, because a fatal assertion cannot be used
    // in a function that returns a value. The connection lasts as long as the returned pointer.
    std::unique_ptr<WsClient> open() {
        auto c = std::make_unique<WsClient>(bridge->port());
        EXPECT_TRUE(c->connected());
        EXPECT_EQ(c->handshake(path(), host()), "HTTP/1.1 101 Switching Protocols");
        return c;
    }
    // Counts refusals whatever their reason, since it matches only the common start of the log
    // line.
    std::size_t warnings() const { return log->count_containing("[DevTools] handshake failed: "); }
};

TEST_F(BridgeFixture, RoutesTextMessagesAndIgnoresTheRest) {
    EXPECT_EQ(bridge->token().size(), 32u);  // 128 bits as hex
    EXPECT_TRUE(log->has("[DevTools] bridge started on port " + std::to_string(bridge->port())));
    auto c = open();
    c->text("garbage {");
    c->text(R"({"no":"type"})");
    c->send_raw(WsClient::frame(0x2, R"({"type":"console"})"));  // binary: ignored
    // Opcode 0x9 is a ping, a control frame: it must neither become an event nor end the
    // connection.
    c->send_raw(WsClient::frame(0x9, "ping"));
    // A message in two fragments is one message.
    c->send_raw(WsClient::frame(0x1, R"({"type":"console","args":)", true, false));
    // Opcode 0x0 continues the message begun above, and the last argument marks it as the final
    // piece. Joined, the two read {"type":"console","args":["two parts"]}.
    c->send_raw(WsClient::frame(0x0, R"(["two parts"]})", true, true));
    c->text(R"({"type":"network","status":200.5})");
    // Messages of one connection are handled in order, so once this last one has arrived the
    // earlier ones have been dealt with. That makes the count of two below proof that the others
    // were ignored, not merely late.
    ASSERT_TRUE(rec->wait_count("preview://network", 1));
    auto ev = rec->events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].name, "preview://console");
    EXPECT_EQ(ev[0].payload["args"], Json::array({"two parts"}));
    EXPECT_TRUE(ev[1].payload["status"].is_null());
    EXPECT_EQ(warnings(), 0u);
}

TEST_F(BridgeFixture, RefusesBadHandshakesWithAWarning) {
    struct Bad {
        std::string path, host;
        bool upgrade;
    };
    std::string wrong_token = path();
    // Changes only the last character, and always to a different one: '0' becomes '1', anything
    // else becomes '0'. The length and all earlier characters still match.
    wrong_token.back() = wrong_token.back() == '0' ? '1' : '0';
    std::vector<Bad> cases = {
        {path(), host(), false},                                        // a plain request
        {"/", host(), true},                                            // no token
        {wrong_token, host(), true},                                    // a wrong token of the right length
        {path() + "0", host(), true},                                   // longer
        {path(), "localhost:" + std::to_string(bridge->port()), true},  // another Host
        {path(), "evil.example:80", true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        WsClient c(bridge->port());
        ASSERT_TRUE(c.connected());
        EXPECT_NE(c.handshake(cases[i].path, cases[i].host, cases[i].upgrade), "HTTP/1.1 101 Switching Protocols") << i;
        EXPECT_TRUE(c.closed_by_peer()) << i;
        // The line is written on the bridge's thread, so it is waited for. Taking the clients one
        // at a time ties each warning to its case: after case 0 there is one, after case 5 there
        // are six.
        EXPECT_TRUE(test::eventually([&] { return warnings() == i + 1; })) << i;
    }
    // Garbage instead of HTTP.
    WsClient g(bridge->port());
    // Ends in a blank line, as a complete request head would, so the refusal is about the content
    // and not about a request still under way.
    g.send_raw("\x16\x03\x01 not http at all\r\n\r\n");
    EXPECT_TRUE(g.closed_by_peer());
    EXPECT_TRUE(test::eventually([&] { return warnings() == cases.size() + 1; }));
    // The bridge still serves a proper client.
    auto ok = open();
    ok->text(R"({"type":"console"})");
    EXPECT_TRUE(rec->wait_count("preview://console", 1));
}

TEST_F(BridgeFixture, EightConnectionsAtMost) {
    std::vector<std::unique_ptr<WsClient>> clients;
    // The vector keeps all eight open; a client that went out of scope would free its slot.
    for (int i = 0; i < 8; ++i) clients.push_back(open());
    WsClient ninth(bridge->port());
    ASSERT_TRUE(ninth.connected());
    // Path and Host are both right here, so only the number of connections can be the reason for
    // the refusal.
    EXPECT_NE(ninth.handshake(path(), host()), "HTTP/1.1 101 Switching Protocols");
    EXPECT_TRUE(ninth.closed_by_peer());
    EXPECT_TRUE(test::eventually([&] { return log->has("[DevTools] handshake failed: too many connections"); }));
    // A slot that frees up can be taken again.
    clients.pop_back();
    std::unique_ptr<WsClient> again;
    // The bridge learns of the closed client a moment later, so an early try may still be refused.
    // A refused client is dropped before the next try, while the accepted one is moved out to stay
    // connected.
    EXPECT_TRUE(test::eventually([&] {
        auto c = std::make_unique<WsClient>(bridge->port());
        if (c->handshake(path(), host()) != "HTTP/1.1 101 Switching Protocols") return false;
        again = std::move(c);
        return true;
    }));
    again->text(R"({"type":"console","level":"info"})");
    EXPECT_TRUE(rec->wait_count("preview://console", 1));
}

TEST_F(BridgeFixture, ConnectionsWithoutTheTokenHoldNoSlot) {
    // Silent local clients, and one that starts a request and never ends it: none of them keeps
    // the agent out, and each is closed when it has not shown the token in time.
    std::vector<std::unique_ptr<WsClient>> silent;
    // As many silent clients as there are connection slots: if a bare connection took a slot, the
    // agent below would be refused.
    for (std::size_t i = 0; i < preview::kBridgeMaxConnections; ++i) {
        silent.push_back(std::make_unique<WsClient>(bridge->port()));
        ASSERT_TRUE(silent.back()->connected());
    }
    // The right token is in this request line, but the headers never end, so it still counts as an
    // unfinished handshake.
    silent.back()->send_raw("GET " + path() + " HTTP/1.1\r\nHost: ");
    // Must get in while the silent clients are still waiting, before their time is up.
    auto agent = open();
    agent->text(R"({"type":"console","level":"info"})");
    EXPECT_TRUE(rec->wait_count("preview://console", 1));
    for (auto& c : silent) EXPECT_TRUE(c->closed_by_peer());
    // One line for each silent client, the half-finished request included.
    EXPECT_TRUE(test::eventually(
        [&] { return log->count_containing("handshake failed: no handshake in time") == silent.size(); }));

    // A crowd larger than the handshakes allowed at once: the oldest give way, a newcomer gets in.
    std::vector<std::unique_ptr<WsClient>> crowd;
    // Goes four over the bound on pending handshakes. The front of the vector connected first, so
    // it is the one expected to be closed.
    for (std::size_t i = 0; i < preview::kBridgeMaxPending + 4; ++i)
        crowd.push_back(std::make_unique<WsClient>(bridge->port()));
    EXPECT_TRUE(crowd.front()->closed_by_peer());
    auto second = open();
    second->text(R"({"type":"console","level":"warn"})");
    // Two, because the sink still holds the first agent's event.
    EXPECT_TRUE(rec->wait_count("preview://console", 2));
}

TEST(BridgeGate, LongTextsAreCutAtACharacterBoundary) {
    EXPECT_EQ(preview::cut_text("short", 10), "short");
    // "é" is two bytes: a cut inside it goes back to its start.
    std::string cut = preview::cut_text(
        "abc\xC3\xA9"
        "def",
        4);
    // The text has 8 bytes: 3 for "abc", 2 for "é" and 3 for "def". The limit of 4 falls inside
    // "é", so 3 are kept and 5 counted as cut. The note itself comes on top of the limit.
    EXPECT_EQ(cut, "abc… [5 more bytes cut]");

    Json ev = route_agent_message(R"({"type":"console","args":[")" + std::string(60000, 'x') + R"("],"stack":")" +
                                  std::string(50000, 's') + R"("})")
                  ->payload;
    preview::cut_console_event(ev);
    // The bound applies to the whole entry as JSON text, so cutting each long string is not enough
    // by itself; together they have to fit as well.
    EXPECT_LE(ev.dump().size(), preview::kGateMaxEntry);
    const std::string& first = ev["args"][0].get_ref<const std::string&>();
    // The text is plain ASCII, so the cut falls exactly at the limit and the remainder is a simple
    // subtraction.
    EXPECT_EQ(first, std::string(preview::kGateMaxText, 'x') + "… [" + std::to_string(60000 - preview::kGateMaxText) +
                         " more bytes cut]");
    EXPECT_TRUE(ev["stack"].get_ref<const std::string&>().ends_with("more bytes cut]"));

    // Many small texts that are too much together become one cut text.
    Json many = Json::array();
    for (int i = 0; i < 5000; ++i) many.push_back("item " + std::to_string(i));
    many.push_back(Json{{"deep", std::string(20000, 'y')}});
    Json crowd{{"level", "log"}, {"args", many}, {"timestamp", 1.0}};
    preview::cut_console_event(crowd);
    // The array's own JSON text becomes the single argument, cut at its end, which is why it
    // starts with a bracket and the first items.
    ASSERT_EQ(crowd["args"].size(), 1u);
    EXPECT_TRUE(crowd["args"][0].get_ref<const std::string&>().starts_with(R"(["item 0","item 1")"));

    Json net = route_agent_message(R"({"type":"network","url":"/)" + std::string(30000, 'u') + R"(","method":")" +
                                   std::string(1000, 'M') + R"("})")
                   ->payload;
    preview::cut_network_event(net);
    EXPECT_LE(net.dump().size(), preview::kGateMaxEntry);
}

TEST(BridgeGate, AFloodPassesAPanelsWorthASecondWithTheNewestKept) {
    using preview::Gate;
    // The gate is handed the time with each call, so the test steps through whole windows without
    // waiting.
    Gate gate;
    auto t0 = Gate::Clock::time_point{} + std::chrono::hours(1);
    auto line = [](int i) { return Json{{"level", "log"}, {"args", Json::array({"line", i})}, {"timestamp", 0.0}}; };
    std::vector<Gate::Event> out;
    // offer returns what may go out at once and flush what was held back; collecting both in one
    // list gives the order the panel would see.
    auto take = [&](std::vector<Gate::Event> more) {
        for (auto& e : more) out.push_back(std::move(e));
    };
    // 40,000 messages within one moment: the first ones at once, then nothing until the window ends.
    for (int i = 0; i < 40000; ++i) take(gate.offer(t0, "preview://console", line(i)));
    ASSERT_EQ(out.size(), preview::kGateDirect);
    // Lines are numbered from 0, so the last one let through directly is kGateDirect - 1.
    EXPECT_EQ(out.back().second["args"][1], static_cast<int>(preview::kGateDirect) - 1);
    EXPECT_TRUE(gate.flush(t0 + std::chrono::milliseconds(999)).empty());
    EXPECT_EQ(gate.next_flush(), t0 + preview::kGateWindow);

    // At the window's end: a note of the skipped ones, then the newest 500 in order.
    take(gate.flush(t0 + preview::kGateWindow));
    // The direct ones, one note, and the kept ones.
    ASSERT_EQ(out.size(), preview::kGateDirect + 1 + preview::kGateKeep);
    const auto& note = out[preview::kGateDirect].second;
    EXPECT_EQ(note["level"], "warn");
    // What is skipped is everything neither sent directly nor kept. The note has to match this
    // exactly, since it is the only trace of the lost lines.
    EXPECT_EQ(note["args"][0], std::to_string(40000 - preview::kGateDirect - preview::kGateKeep) +
                                   " console messages skipped: the page sent them faster than the panel can show");
    // The kept lines are the end of the flood, from 40000 - kGateKeep up to 39999, still in the
    // order they were sent.
    for (std::size_t i = 0; i < preview::kGateKeep; ++i)
        EXPECT_EQ(out[preview::kGateDirect + 1 + i].second["args"][1],
                  static_cast<int>(40000 - preview::kGateKeep + i));
    // With nothing held back there is no next flush, which is expressed as the furthest point in
    // time.
    EXPECT_EQ(gate.next_flush(), Gate::Clock::time_point::max());

    // A steady flood right after gets no more than the panel's cap in the next second.
    out.clear();
    auto t1 = t0 + preview::kGateWindow;
    // Four messages per millisecond: the last, number 2999, comes at 749 ms, so the flood stays
    // inside one window.
    for (int i = 0; i < 3000; ++i)
        take(gate.offer(t1 + std::chrono::milliseconds(i / 4), "preview://console", line(i)));
    take(gate.flush(t1 + preview::kGateWindow));
    // Counts direct and flushed lines together with the note, so the window after a flush does not
    // get a fresh direct allowance on top of the kept lines.
    EXPECT_LE(out.size(), preview::kGateKeep + 1);
    EXPECT_EQ(out.back().second["args"][1], 2999);

    // Network entries are kept apart; answers are bounded per window; a quiet page gets each at once.
    Gate quiet;
    auto t2 = t0 + std::chrono::hours(1);
    EXPECT_EQ(quiet.offer(t2, "preview://network", Json{{"url", "/a"}}).size(), 1u);
    EXPECT_EQ(quiet.offer(t2, "preview://console", line(1)).size(), 1u);
    std::size_t answers = 0;
    // All at one instant, so only the allowance of a single window can pass.
    for (int i = 0; i < 100; ++i) answers += quiet.offer(t2, "preview://inspect-result", nullptr).size();
    EXPECT_EQ(answers, preview::kGateAnswers);
    // Exactly one: the new window opens the way again, and the answers refused before do not come
    // along with it.
    EXPECT_EQ(quiet.offer(t2 + preview::kGateWindow, "preview://inspect-result", nullptr).size(), 1u);
}

TEST_F(BridgeFixture, LongMessagesArriveCutAndTheLastOneArrives) {
    auto c = open();
    std::string big(60 * 1024, 'z');
    // About 18 MB of messages on one connection, far more than the panel is given.
    for (int i = 0; i < 300; ++i) c->text(R"({"type":"console","args":[")" + big + R"("]})");
    c->text(R"({"type":"console","args":["last"]})");
    // Holds only because the gate drops older lines and keeps the newest; dropping the newest
    // instead would lose this message.
    ASSERT_TRUE(rec->wait_for([](const auto& ev) { return !ev.empty() && ev.back().payload["args"][0] == "last"; }));
    for (const auto& e : rec->events()) EXPECT_LE(e.payload.dump().size(), preview::kGateMaxEntry);
}

TEST_F(BridgeFixture, OversizedUnmaskedAndFloodedInputEndsOnlyThatConnection) {
    auto big = open();
    // A frame that declares 64 MiB + 1 bytes: refused from its header.
    big->send_raw(WsClient::frame(0x1, "", true, true, preview::kBridgeMaxMessage + 1));
    EXPECT_TRUE(big->closed_by_peer());

    auto unmasked = open();
    // A WebSocket server must refuse client frames that are not masked, even when their content is
    // fine.
    unmasked->send_raw(WsClient::frame(0x1, R"({"type":"console"})", false));
    EXPECT_TRUE(unmasked->closed_by_peer());

    auto flood = open();
    std::string burst;
    // Each frame is a complete text message that is not JSON: read and ignored, with no event and
    // no end to the connection.
    for (int i = 0; i < 20000; ++i) burst += WsClient::frame(0x1, "x");
    flood->send_raw(burst);
    flood->text(R"({"type":"console","level":"warn"})");
    ASSERT_TRUE(rec->wait_count("preview://console", 1));
    // One event in all, so the unmasked console message above was not routed before its connection
    // ended.
    EXPECT_EQ(rec->events().size(), 1u);
    EXPECT_EQ(rec->events()[0].payload["level"], "warn");
}

TEST_F(BridgeFixture, FramesAreBoundedOneByOneNotOnlyAsAMessage) {
    // A frame that declares one byte over the frame bound ends the connection from its header alone.
    auto over = open();
    // Marked as not final, so the bound on a single frame is what ends it, whatever the whole
    // message might have become.
    over->send_raw(WsClient::frame(0x1, "", true, false, preview::kBridgeMaxFrame + 1));
    EXPECT_TRUE(over->closed_by_peer());

    // A frame of exactly the bound, continued by a second one: a message over the frame bound
    // but within the message bound is read whole.
    auto whole = open();
    const std::string head = R"({"type":"console","args":[")";
    // The opening JSON counts towards the frame, so the filler is shortened by its length to land
    // exactly on the bound.
    const std::string first = head + std::string(preview::kBridgeMaxFrame - head.size(), 'a');
    whole->send_raw(WsClient::frame(0x1, first, true, false));
    // Closes the string, the array and the object; without this piece the first frame is not valid
    // JSON.
    whole->send_raw(WsClient::frame(0x0, R"("]})", true, true));
    ASSERT_TRUE(rec->wait_count("preview://console", 1));
    auto ev = rec->events();
    ASSERT_EQ(ev.size(), 1u);
    // Read whole, then cut for the panel: the note counts every byte past the cut.
    const std::size_t whole_size = preview::kBridgeMaxFrame - head.size();
    EXPECT_EQ(ev[0].payload["args"][0], std::string(preview::kGateMaxText, 'a') + "… [" +
                                            std::to_string(whole_size - preview::kGateMaxText) + " more bytes cut]");
}

TEST_F(BridgeFixture, StopClosesListenerAndConnections) {
    auto c = open();
    std::uint16_t port = bridge->port();
    // TearDown calls this once more on the same bridge, so a second call has to be allowed.
    bridge->stop_and_join();
    EXPECT_TRUE(c->closed_by_peer());
    WsClient late(port);
    EXPECT_FALSE(late.connected());
}

TEST(BridgeRelease, DroppingTheBridgeClosesItsPort) {
    auto b = DevToolsBridge::start(AppHandle());
    ASSERT_TRUE(b);
    std::uint16_t port = (*b)->port();
    // Nothing calls stop_and_join here: destroying the bridge has to be enough to release the
    // port.
    b->reset();
    EXPECT_TRUE(test::eventually([&] { return !WsClient(port).connected(); }));
}

}  // namespace
}  // namespace moriv

namespace moriv {
namespace {

using preview::AwaitedAnswers;

// The time is passed in, so deadlines are tested without waiting. An entry matches on type and id
// together, and a match uses it up.
TEST(BridgeAnswers, ARequestTakesOneAnswerOfItsTypeAndIdWithinItsTime) {
    AwaitedAnswers a;
    auto t = AwaitedAnswers::Clock::now();
    auto later = t + std::chrono::seconds(5);
    a.expect("inspect-result", "r1", later);
    a.expect("screenshot-result", nullptr, later);
    // Its deadline is already one millisecond past at t, so the right type and id do not help it
    // below.
    a.expect("snapshot-result", "old", t - std::chrono::milliseconds(1));
    EXPECT_FALSE(a.take("snapshot-result", "r1", t)) << "another type";
    EXPECT_FALSE(a.take("inspect-result", "r2", t)) << "another id";
    EXPECT_FALSE(a.take("snapshot-result", "old", t)) << "its time is up";
    EXPECT_TRUE(a.take("inspect-result", "r1", t));
    EXPECT_FALSE(a.take("inspect-result", "r1", t)) << "one answer per request";
    // The deadline itself is too late: an answer has to come before it.
    EXPECT_FALSE(a.take("screenshot-result", nullptr, later)) << "at its deadline";
    // Asked for t, when the screenshot entry would still have had five seconds. That nothing waits
    // shows that the look at its deadline removed it for good.
    EXPECT_FALSE(a.any(t));
    // However many requests are made, only the newest kAwaitedMax wait.
    for (int i = 0; i < 1000; ++i) a.expect("snapshot-result", i, later);
    EXPECT_EQ(a.size(), preview::kAwaitedMax);
    EXPECT_FALSE(a.take("snapshot-result", 0, t));
    EXPECT_TRUE(a.take("snapshot-result", 999, t));
}

// A null id leaves the key out altogether, which is the form that a request awaited with a null id
// is matched against.
std::string answer(const std::string& type, const Json& id, const Json& data) {
    Json m{{"type", type}, {"data", data}};
    if (!id.is_null()) m["requestId"] = id;
    return m.dump();
}

// The page's answers as a page that floods them sends them: none of them passes without a request,
// and the one a request waits for arrives once.
TEST_F(BridgeFixture, OnlyAnswersARequestWaitsForAreHandedOn) {
    auto c = open();
    const std::string shot = "data:image/png;base64," + std::string(256 * 1024, 'A');
    for (int i = 0; i < 100; ++i) c->text(answer("screenshot-result", "flood-" + std::to_string(i), shot));
    for (int i = 0; i < 20; ++i) c->text(answer("snapshot-result", nullptr, Json{{"tag", "body"}}));
    c->text(answer("screenshot-result", "huge", std::string(2u << 20, 'B')));
    // Sent last on the same connection, so its arrival means that every answer before it has been
    // judged.
    c->text(R"({"type":"console","args":["flood over"]})");
    ASSERT_TRUE(rec->wait_count("preview://console", 1));
    EXPECT_EQ(rec->events().size(), 1u) << "no answer passed";
    // 100 screenshots, 20 snapshots and the one of 2 MiB.
    EXPECT_EQ(bridge->dropped_answers(), 121u);
    // The count reads 1 because the line is written at the first drop, before the rest of the
    // flood is counted.
    EXPECT_TRUE(log->has("[DevTools] 1 answers that no request waited for were dropped")) << "once a window";

    bridge->expect_answer("screenshot-result", "p1");
    bridge->expect_answer("snapshot-result", nullptr);
    bridge->expect_answer("inspect-result", "gone", std::chrono::steady_clock::now() - std::chrono::seconds(1));
    // The request whose time is already up still counts here; only a later look at the answers
    // clears it.
    EXPECT_EQ(bridge->awaited_answers(), 3u);
    c->text(answer("screenshot-result", "p1", "data:image/png;base64,AA"));
    // The request was used up by the answer before, so this one is dropped and the first data
    // stands.
    c->text(answer("screenshot-result", "p1", "data:image/png;base64,BB"));
    // Small enough for the element picker's allowance, yet dropped: an answer that comes too late
    // for a request does not pass as a pick.
    c->text(answer("inspect-result", "gone", Json{{"tagName", "div"}}));
    c->text(answer("snapshot-result", nullptr, Json{{"tag", "body"}}));
    // The element picker answers without a command; small answers of it pass, large ones do not.
    c->text(answer("inspect-result", "pick-1", Json{{"tagName", "p"}}));
    c->text(answer("inspect-result", "pick-2", Json{{"textContent", std::string(100 * 1024, 'x')}}));
    c->text(R"({"type":"console","args":["answers over"]})");
    ASSERT_TRUE(rec->wait_count("preview://console", 2));
    std::vector<std::string> got;
    for (const auto& e : rec->events())
        if (e.name != "preview://console") got.push_back(e.name + " " + e.payload.dump());
    EXPECT_EQ(got, (std::vector<std::string>{
                       R"(preview://screenshot-result {"requestId":"p1","data":"data:image/png;base64,AA"})",
                       R"(preview://snapshot-result {"tag":"body"})",
                       R"(preview://inspect-result {"requestId":"pick-1","data":{"tagName":"p"}})",
                   }));
    // Three more than the 121 before: the second answer to p1, the late one, and the large pick.
    EXPECT_EQ(bridge->dropped_answers(), 124u);
    EXPECT_EQ(bridge->awaited_answers(), 0u);
}

TEST_F(BridgeFixture, AnAnswerLargerThanItsRequestCanBeArrivesWithoutItsData) {
    auto c = open();
    bridge->expect_answer("inspect-result", "big");
    // The text alone is as long as the limit, so the JSON around it takes the answer over.
    c->text(answer("inspect-result", "big", Json{{"textContent", std::string(preview::kDescriptionAnswerMax, 'x')}}));
    ASSERT_TRUE(rec->wait_count("preview://inspect-result", 1));
    // The request still gets its reply, with null data and a note, so whoever waits under this id
    // learns the outcome instead of running into the deadline.
    EXPECT_EQ(rec->events()[0].payload, (Json{{"requestId", "big"}, {"data", nullptr}, {"note", "answer too large"}}));
    // An answer cut down this way was handed on, so it does not count as dropped.
    EXPECT_EQ(bridge->dropped_answers(), 0u);
}

}  // namespace
}  // namespace moriv
