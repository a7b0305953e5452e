// The page bridge over the in-memory engine: both halves in one process.
#include <gmock/gmock.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "base/framework_thread.h"
#include "base/thread_registry.h"
#include "browser/bridge/own_pages.h"
#include "browser/bridge/page_text.h"
#include "platform/trace.h"
#include "tests/browser/fake_engine.h"
#include "tests/support/log_capture.h"
#include "tests/support/thread_zero.h"

namespace {

using namespace kesto::test;
using vux_comp::CefJSBridge;
using vux_comp::EngineFrame;

constexpr char kRes[] = "/opt/kesto/resources";
// An address inside the own folder. Frames show it by default, and direct calls to
// RunNativeFunction pass it as the caller's address, so a refusal in those tests cannot come from
// the origin check.
const std::string kOwn = std::string("file://") + kRes + "/cef/main.html";
// The exact text for a name nobody registered. A page outside the own folder gets the same text
// for a name that does exist, so the answer does not tell it which functions are there.
const std::string kNotFound = "{\"message\":\"Function does not exist.\"}";


// Counts trace messages, given that each one ends in a newline: seven refused registrations must
// give 7.
size_t Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// What a page callback received: (success, parsed value as compact JSON).
struct Answer {
    bool success;
    // Compact, so that comparisons do not depend on spacing. The reply-size test stores a decimal
    // length here instead of the value.
    std::string json;
    bool operator==(const Answer&) const = default;
};
// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it has
// to stay in the namespace of Answer.
void PrintTo(const Answer& a, std::ostream* os) { *os << (a.success ? "true " : "false ") << a.json; }

// Holds the page half (renderer_) and the native half (native_) with nothing moving between them
// by itself. A page call waits in renderer_ until a test takes it and hands it to RouteToBridge;
// the native function runs on thread 0, and its answer waits in browser_ until it is passed to
// OnProcessMessageReceived. Tests can therefore stop, reorder, repeat or forge a message at each
// step.
class BridgeTest : public ::testing::Test {
protected:
    // The own folder is set before any page registers or calls, since both are judged against it.
    // The main frame gets id 10, which the tests later expect as the text "10" in a page call. A
    // failed ASSERT here makes GoogleTest skip the test body.
    void SetUp() override {
        vux_comp::SetOwnPagesFolder(kRes);
        ASSERT_TRUE(thread0_.Start());
        main_ = renderer_.AddFrame(10, kOwn);
        browser_ = MakeFakeBrowser(5, &renderer_);
    }

    // Runs everything already posted to thread 0.
    void Flush() {
        // Posts a marker task and waits for it, which works because thread 0 runs tasks in the
        // order posted. Work that the earlier tasks post in turn may land behind the marker, so
        // one Flush does not cover a chain. If the post fails, ASSERT returns before the wait and
        // the test does not hang.
        std::promise<void> done;
        ASSERT_TRUE(vbase::ThreadRegistry::PostTo(0, [&] { done.set_value(); }));
        done.get_future().wait();
    }
    // Moves messages both ways until nothing is left in flight.
    void Settle() {
        // The limit of eight rounds keeps two sides that go on calling each other from hanging the
        // test. The first round does not end the loop even when it brings the page nothing; a
        // later one does. Stopping there is enough because the renderer's queue was emptied at the
        // top of the round and nothing has been delivered to the page since.
        for (int i = 0; i < 8; ++i) {
            for (auto& m : renderer_.Take()) routed_.push_back(vux_comp::RouteToBridge(native_, browser_, m));
            Flush();
            auto to_renderer = browser_->Take();
            if (to_renderer.empty() && i > 0) return;
            for (auto& m : to_renderer) renderer_.app.OnProcessMessageReceived(renderer_, m);
        }
    }

    // The function keeps a reference to the vector, so the vector must outlive each callback that
    // may still be answered. It reads two arguments, the success flag and the already parsed
    // value, and adds one entry per run, which makes a double answer visible.
    ScriptValuePtr Recorder(std::vector<Answer>& out) {
        return FakeValue::Function([&out](const std::vector<ScriptValuePtr>& a) {
            out.push_back({As(a[0]).json().asBool(), CompactJson(As(a[1]).json())});
            return Returned(FakeValue::Undefined());
        });
    }
    static ScriptValuePtr Str(const std::string& s) { return FakeValue::Of(s); }
    // Ignores its arguments and gives the same value on each run. The kind of that value decides
    // whether the page half sends an answer back: an object does, 5 does not.
    static ScriptValuePtr Returning(ScriptValuePtr v) {
        return FakeValue::Function([v](const std::vector<ScriptValuePtr>&) { return Returned(v); });
    }
    // Returns the text the page would see thrown, "" when nothing was. An empty result says
    // nothing yet about the native side, as the message is still queued in renderer_.
    std::string Call(FakeFrame& f, const std::string& name, ScriptValuePtr cb) {
        return renderer_.Native("call", f, {Str(name), cb});
    }
    // The parameters travel as text and are not parsed here, so a test can pass text of any size
    // or form.
    std::string Call(FakeFrame& f, const std::string& name, const std::string& params, ScriptValuePtr cb) {
        return renderer_.Native("call", f, {Str(name), Str(params), cb});
    }
    // Replies with the parameters exactly as they came, so one answer checks both directions. With
    // the default nullptr it serves each browser. The function runs on thread 0 and appends to
    // seen_params_, so a test reads that vector after a Flush or Settle.
    void Echo(const std::string& name = "echo", const vux_comp::EngineBrowser* for_browser = nullptr) {
        ASSERT_TRUE(native_.RegisterNativeFunction(name, [this](const std::string& p, vux_comp::NativeReply r) {
            seen_params_.push_back(p);
            r(true, p);
        }, for_browser));
    }
    // Returns a copy, because SendPageCall takes a pointer: the tests keep the copy in a local and
    // pass its address.
    EngineFrame MainEngineFrame() { return *browser_->MainFrame(); }

    // Declared first and so destroyed last, after native_ and seen_params_, which its tasks use. A
    // test must therefore not end with an Echo call still queued.
    ThreadZero thread0_;
    FakeRenderer renderer_;
    std::shared_ptr<FakeFrame> main_;
    // The fixture's own reference. One test resets it to play a browser that has closed while a
    // reply is still held.
    std::shared_ptr<FakeBrowser> browser_;
    CefJSBridge native_;
    // What RouteToBridge returned for each message Settle moved, in that order.
    std::vector<bool> routed_;
    // Written on thread 0 by Echo and read by the test thread, with a Flush in between to order
    // the two.
    std::vector<std::string> seen_params_;
};

TEST_F(BridgeTest, PageCallsReachNativeFunctionsAndAnswersReachTheirCallbacks) {
    Echo();
    std::vector<Answer> got;
    EXPECT_EQ(Call(*main_, "echo", Recorder(got)), "");
    EXPECT_EQ(Call(*main_, "echo", "{\"a\":1}", Recorder(got)), "");
    EXPECT_EQ(Call(*main_, "nobody", Recorder(got)), "");
    Settle();
    // The call without parameters arrives as "{}", so a native function gets an object text rather
    // than an empty one.
    EXPECT_EQ(seen_params_, (std::vector<std::string>{"{}", "{\"a\":1}"}));
    // The unknown name is answered at once, the others from thread 0: their order may differ.
    EXPECT_THAT(got, ::testing::UnorderedElementsAre(Answer{false, kNotFound}, Answer{true, "{}"},
                                                     Answer{true, "{\"a\":1}"}));
    // True for "nobody" as well: the result says that the message was a well-formed bridge call,
    // not that a function of that name exists.
    EXPECT_EQ(routed_, (std::vector<bool>{true, true, true}));
    // The failed call has released its callback too; one left behind would keep its id taken.
    EXPECT_EQ(renderer_.app.bridge()->PendingPageCallbacks(), 0u);
}

// The two frames draw from one counter, so the id alone finds the callback: main gets 0, the child
// 1, and the answers are then delivered as 1, 0.
TEST_F(BridgeTest, PageIdsCountPerProcessAndAnswersInAnyOrderFindTheirCallbacks) {
    auto child = renderer_.AddFrame(11, kOwn);
    std::vector<Answer> a, b;
    Call(*main_, "f", Recorder(a));
    Call(*child, "g", Recorder(b));
    auto sent = renderer_.Take();
    ASSERT_EQ(sent.size(), 2u);
    // Index 2 of a page call is its id and index 3 the caller's address; the name and the
    // parameter text come before them.
    EXPECT_EQ(*sent[0].Get<int32_t>(2), 0);
    EXPECT_EQ(*sent[1].Get<int32_t>(2), 1);
    EXPECT_EQ(*sent[1].Get<std::string>(3), kOwn);  // the calling frame's address rides along
    renderer_.app.OnProcessMessageReceived(renderer_, {"ExecuteJsCallback", {1, true, std::string("{\"b\":2}")}});
    renderer_.app.OnProcessMessageReceived(renderer_, {"ExecuteJsCallback", {0, false, std::string("[1]")}});
    // Repeated and never-issued ids are ignored.
    renderer_.app.OnProcessMessageReceived(renderer_, {"ExecuteJsCallback", {0, true, std::string("{}")}});
    // Id 7 was not given out, and id 0 lost its callback with its first answer, so a and b must
    // still hold one entry each.
    renderer_.app.OnProcessMessageReceived(renderer_, {"ExecuteJsCallback", {7, true, std::string("{}")}});
    EXPECT_EQ(a, (std::vector<Answer>{{false, "[1]"}}));
    EXPECT_EQ(b, (std::vector<Answer>{{true, "{\"b\":2}"}}));
}

TEST_F(BridgeTest, NativeFunctionsAreKeyedByBrowserBeforeEveryBrowser) {
    auto other = MakeFakeBrowser(6, &renderer_);
    // The same name is registered for browser 5 and then for all browsers. These are two separate
    // keys, so the second registration succeeds.
    ASSERT_TRUE(native_.RegisterNativeFunction("f", [](auto, auto r) { r(true, "{\"who\":\"five\"}"); }, browser_.get()));
    ASSERT_TRUE(native_.RegisterNativeFunction("f", [](auto, auto r) { r(true, "{\"who\":\"all\"}"); }, nullptr));
    // This key is taken, so the call is refused and the earlier function stays: browser 6 is later
    // answered with "all", not "late".
    EXPECT_FALSE(native_.RegisterNativeFunction("f", [](auto, auto r) { r(true, "{\"who\":\"late\"}"); }, nullptr));
    // Browser 5 has an entry of its own, which wins. Browser 6 has none and falls back to the one
    // registered with nullptr.
    EXPECT_TRUE(native_.RunNativeFunction("f", "{}", 1, browser_, kOwn));
    EXPECT_TRUE(native_.RunNativeFunction("f", "{}", 2, other, kOwn));
    Flush();
    ASSERT_EQ(browser_->sent().size(), 1u);
    ASSERT_EQ(other->sent().size(), 1u);
    EXPECT_EQ(*browser_->sent()[0].Get<std::string>(2), "{\"who\":\"five\"}");
    EXPECT_EQ(*other->sent()[0].Get<std::string>(2), "{\"who\":\"all\"}");
}

// Leaves out the fixture on purpose, since its SetUp starts thread 0.
TEST(BridgeNoThread0, UnknownNamesAreAnsweredAtOnceWithoutThread0) {
    // No thread 0 runs here: the answer cannot depend on a post.
    FakeRenderer renderer;
    auto browser = MakeFakeBrowser(5, &renderer);
    vux_comp::SetOwnPagesFolder(kRes);
    CefJSBridge bridge;
    // False means that no function ran, yet an answer goes out all the same; without it the page's
    // callback would stay pending.
    EXPECT_FALSE(bridge.RunNativeFunction("missing", "{}", 3, browser, kOwn));
    auto sent = browser->Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, "ExecuteJsCallback");
    // An answer holds the call's id, the success flag and the JSON text, in that order.
    EXPECT_EQ(*sent[0].Get<int32_t>(0), 3);
    EXPECT_EQ(*sent[0].Get<bool>(1), false);
    EXPECT_EQ(*sent[0].Get<std::string>(2), kNotFound);
}

// Rows run in order and share one bridge, and the three "register" rows rely on it: the row with 5
// must fail without taking the name "r", the next one takes it, and the one after is refused
// because it is taken.
TEST_F(BridgeTest, ScriptObjectFormsAndTheirThrownTexts) {
    Echo();
    std::vector<Answer> got;
    const auto cb = Recorder(got);
    struct Case {
        const char* what;
        const char* native;
        std::vector<ScriptValuePtr> args;
        std::string thrown;
        bool sends;
    };
    const auto undef = FakeValue::Undefined();
    const std::vector<Case> cases = {
        {"call(name, cb) sends {}", "call", {Str("echo"), cb}, "", true},
        {"call(name, text, cb)", "call", {Str("echo"), Str("[1,2]"), cb}, "", true},
        {"call(name) after stringify gave undefined", "call", {Str("echo"), undef}, "Invalid arguments.", false},
        {"call(name, text) without a callback", "call", {Str("echo"), Str("{\"a\":1}")}, "Invalid arguments.", false},
        {"call(name, undefined, cb)", "call", {Str("echo"), undef, cb}, "Invalid arguments.", false},
        {"call(5, cb)", "call", {FakeValue::Of(5), cb}, "Invalid arguments.", false},
        {"one argument", "call", {Str("echo")}, "Invalid arguments.", false},
        {"register(name, 5)", "register", {Str("r"), FakeValue::Of(5)}, "Invalid arguments.", false},
        {"register(name, f)", "register", {Str("r"), cb}, "", false},
        {"register(name, f) again", "register", {Str("r"), cb}, "Failed to register function.", false},
        {"another native name", "other", {Str("r"), cb}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(renderer_.Native(c.native, *main_, c.args), c.thrown);
        // Take also empties the queue, so each row counts its own messages. Registering sends
        // nothing, as page functions are kept in the renderer process.
        EXPECT_EQ(renderer_.Take().size(), c.sends ? 1u : 0u);
    }
    // Without a frame nothing is thrown and nothing sent.
    std::string exception = "x";
    // The text starts as "x" to show that Execute clears it rather than leaving it alone.
    EXPECT_FALSE(renderer_.app.handler().Execute("call", nullptr, nullptr, {Str("echo"), cb}, exception));
    EXPECT_EQ(exception, "");
}

TEST_F(BridgeTest, ParametersAboveTheCapAreRefused) {
    // One byte above the limit. It is refused before a message is made, so the page learns of it
    // by a thrown text and not through its callback.
    std::string big(vux_comp::kMaxPageTextBytes + 1, 'x');
    std::vector<Answer> got;
    EXPECT_EQ(Call(*main_, "echo", big, Recorder(got)), "Invalid arguments.");
    EXPECT_TRUE(renderer_.Take().empty());
}

// Both directions have one bound: a native reply above it reaches the page as one failure that
// says why, and nothing of the reply is sent.
TEST_F(BridgeTest, RepliesAboveTheCapAreRefusedWithAClearMessage) {
    // The two quotes count: 2 + (limit - 1) is one byte too many. The trace expected below gives
    // that size as 67108865, so the limit is 67108864 bytes.
    ASSERT_TRUE(native_.RegisterNativeFunction("huge", [](auto, vux_comp::NativeReply r) {
        r(true, "\"" + std::string(vux_comp::kMaxPageTextBytes - 1, 'x') + "\"");
    }, nullptr));
    // 2 + (limit - 2) is exactly the limit, which must still pass. Together the two functions pin
    // the comparison to "greater than".
    ASSERT_TRUE(native_.RegisterNativeFunction("edge", [](auto, vux_comp::NativeReply r) {
        r(true, "\"" + std::string(vux_comp::kMaxPageTextBytes - 2, 'y') + "\"");
    }, nullptr));
    std::vector<Answer> got;
    platform::ScopedTraceCapture trace;
    Call(*main_, "huge", Recorder(got));
    // Keeps the length instead of the text, so that a failure does not print tens of millions of
    // characters.
    Call(*main_, "edge", FakeValue::Function([&](const std::vector<ScriptValuePtr>& a) {
        got.push_back({As(a[0]).json().asBool(), std::to_string(As(a[1]).json().asString().size())});
        return Returned(FakeValue::Undefined());
    }));
    Settle();
    EXPECT_EQ(got, (std::vector<Answer>{{false, std::string("{\"message\":\"") + vux_comp::kReplyTooLarge + "\"}"},
                                        {true, std::to_string(vux_comp::kMaxPageTextBytes - 2)}}));
    EXPECT_NE(trace.text().find("\"huge\" (67108865 bytes) is too large"), std::string::npos) << trace.text();
}

TEST_F(BridgeTest, APendingIdRefusesTheCallAndKeepsTheCounter) {
    // A page function that never answers keeps its native id; the counters wrap.
    ASSERT_EQ(renderer_.Native("register", *main_, {Str("silent"), Returning(FakeValue::Of(5))}), "");
    const EngineFrame frame = MainEngineFrame();
    // The counters are unsigned but ids travel as int32: 0xFFFFFFFF is sent as -1, and the next
    // increment wraps to 0.
    native_.SetNextIdsForTesting(0xFFFFFFFFu, 0xFFFFFFFFu);
    EXPECT_TRUE(native_.SendPageCall("silent", "{}", &frame, [](const std::string&) {}));
    EXPECT_TRUE(native_.SendPageCall("silent", "{}", &frame, [](const std::string&) {}));
    auto sent = browser_->Take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(*sent[0].Get<int32_t>(2), -1);
    EXPECT_EQ(*sent[1].Get<int32_t>(2), 0);
    // The target frame is sent as its id in decimal text.
    EXPECT_EQ(*sent[1].Get<std::string>(3), "10");
    for (auto& m : sent) renderer_.app.OnProcessMessageReceived(renderer_, m);
    EXPECT_TRUE(renderer_.Take().empty());  // 5 answers nothing
    EXPECT_EQ(native_.PendingNativeCallbacks(), 2u);
    // Puts the counter back on 0, which is still waiting for an answer. Reusing it would replace
    // the waiting callback, so the call is refused and no message goes out.
    native_.SetNextIdsForTesting(0, 0);
    EXPECT_FALSE(native_.SendPageCall("silent", "{}", &frame, [](const std::string&) {}));
    EXPECT_TRUE(browser_->Take().empty());
    EXPECT_FALSE(native_.SendPageCall("silent", "{}", nullptr, [](const std::string&) {}));

    // The renderer side: id 0 pending refuses the next call with the Part's text.
    std::vector<Answer> got;
    auto& page = *renderer_.app.bridge();
    // Starts from a known id, then after one call goes back to it while that call is still
    // unanswered.
    page.SetNextIdsForTesting(0, 0);
    EXPECT_EQ(Call(*main_, "echo", Recorder(got)), "");
    page.SetNextIdsForTesting(0, 0);
    EXPECT_EQ(Call(*main_, "echo", Recorder(got)), "Failed to call function echo.");
    // One message and one pending callback, both from the first call: the refused one neither sent
    // anything nor displaced the waiting entry.
    EXPECT_EQ(renderer_.Take().size(), 1u);
    EXPECT_EQ(page.PendingPageCallbacks(), 1u);
}

// An answer is sent back for objects, arrays and functions. Numbers, strings, booleans, null and
// undefined send nothing, so the native callback for them stays pending. A function has no JSON
// form, which is why its answer is an empty text.
TEST_F(BridgeTest, OnlyObjectResultsAnswerOnThread0) {
    struct Case {
        const char* what;
        ScriptValuePtr result;
        bool answers;
        std::string json;
    };
    Json::Value obj(Json::objectValue);
    obj["a"] = 1;
    Json::Value arr(Json::arrayValue);
    arr.append(1);
    arr.append(2);
    const std::vector<Case> cases = {
        {"object", FakeValue::Of(obj), true, "{\"a\":1}"},
        {"array", FakeValue::Of(arr), true, "[1,2]"},
        {"function", Returning(FakeValue::Undefined()), true, ""},
        {"number", FakeValue::Of(5), false, ""},
        {"string", FakeValue::Of("s"), false, ""},
        {"boolean", FakeValue::Of(true), false, ""},
        {"null", FakeValue::Of(Json::Value()), false, ""},
        {"undefined", FakeValue::Undefined(), false, ""},
    };
    const EngineFrame frame = MainEngineFrame();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new name per row, because a frame cannot register the same name twice.
        const std::string name = "f" + std::to_string(n++);
        ASSERT_EQ(renderer_.Native("register", *main_, {Str(name), Returning(c.result)}), "");
        std::vector<std::string> got;
        std::thread::id where;
        // The callback refers to locals of this iteration. In the rows without an answer it stays
        // pending after they are gone, so nothing later in the test may resolve those ids.
        ASSERT_TRUE(native_.SendPageCall(name, "{}", &frame, [&](const std::string& j) {
            got.push_back(j);
            where = std::this_thread::get_id();
        }));
        // One round carries the call to the page, the next carries the result back and runs the
        // callback on thread 0.
        Settle();
        EXPECT_EQ(got.size(), c.answers ? 1u : 0u);
        if (c.answers) {
            EXPECT_EQ(got[0], c.json);
            // The callback must run on thread 0, not on the test thread that delivered the page's
            // result.
            EXPECT_EQ(where, thread0_.thread_id());
        }
    }
}

TEST_F(BridgeTest, PageFunctionsPerFrameAndTargetFrames) {
    auto child = renderer_.AddFrame(11, kOwn);
    std::vector<std::string> ran;
    auto fn = [&](const char* who) {
        return FakeValue::Function([&ran, who](const std::vector<ScriptValuePtr>& a) {
            ran.push_back(std::string(who) + CompactJson(As(a[0]).json()));
            return Returned(FakeValue::Undefined());
        });
    };
    ASSERT_EQ(renderer_.Native("register", *main_, {Str("jsf_x"), fn("main")}), "");
    ASSERT_EQ(renderer_.Native("register", *child, {Str("jsf_x"), fn("child")}), "");
    // Two entries for one name: page functions are keyed by frame as well.
    EXPECT_EQ(renderer_.app.bridge()->PageFunctions(), 2u);
    // Builds the message by hand so that the last field, the frame text, can hold values
    // SendPageCall would not produce. "-1" stands for the main frame.
    auto run = [&](const std::string& frame_text) {
        renderer_.app.OnProcessMessageReceived(
            renderer_, {"CallJsFunction", {std::string("jsf_x"), std::string("{\"a\":1}"), 0, frame_text}});
    };
    run("-1");
    run("11");
    run("");      // no number: the main frame
    run("99");    // no such frame: nothing
    // Text that is not a number is treated like the empty one and reaches the main frame, while
    // "99" is a number without a frame and reaches nobody. That makes four runs out of six.
    run("abc");
    renderer_.RemoveFrame(11);
    run("11");
    EXPECT_EQ(ran, (std::vector<std::string>{"main{\"a\":1}", "child{\"a\":1}", "main{\"a\":1}", "main{\"a\":1}"}));
    // Removing frame 11 also dropped its function, so the count falls from 2 to 1.
    EXPECT_EQ(renderer_.app.bridge()->PageFunctions(), 1u);
}

// The program's calls carry what only our pages may see (the login record, menu events): a
// document that is not one of our pages registers nothing, and a call never reaches a document
// other than the one that registered the function.
TEST_F(BridgeTest, PageFunctionsComeOnlyFromOwnDocumentsAndCallsReachOnlyThem) {
    std::vector<std::string> ran;
    auto fn = [&](const std::string& who) {
        // Returns an object, so each run also sends an answer; an empty queue then shows that the
        // function did not run.
        return FakeValue::Function([&ran, who](const std::vector<ScriptValuePtr>&) {
            ran.push_back(who);
            return Returned(FakeValue::Of(Json::Value(Json::objectValue)));
        });
    };
    // The fourth address begins with the own folder's path but leaves it through "..", so
    // comparing prefixes alone would accept it. The last one is a frame with no address at all.
    const char* const foreign[] = {
        "http://127.0.0.1:8080/page.html", "https://example.org/", "file:///opt/kesto/other/x.html",
        "file:///opt/kesto/resources/../other/x.html", "about:blank", "data:text/html,x", "",
    };
    platform::ScopedTraceCapture trace;
    for (const char* url : foreign) {
        // Id 20 is used again in each round, so the frame has to be removed before the next one is
        // added.
        auto frame = renderer_.AddFrame(20, url);
        EXPECT_EQ(renderer_.Native("register", *frame, {Str("jsf_on_switch_from_login_to_main"), fn(url)}),
                  "Failed to register function.") << url;
        renderer_.RemoveFrame(20);
    }
    EXPECT_EQ(renderer_.app.bridge()->PageFunctions(), 0u);
    // One trace line per refusal, seven in all.
    EXPECT_EQ(Lines(trace.text()), std::size(foreign)) << trace.text();
    EXPECT_NE(trace.text().find("\"jsf_on_switch_from_login_to_main\" refused"), std::string::npos) << trace.text();

    // Our page registers; the frame then shows a foreign document before its old one is
    // released: the call finds no function of the document it would reach.
    ASSERT_EQ(renderer_.Native("register", *main_, {Str("jsf_menu_event"), fn("own")}), "");
    auto call = [&] {
        renderer_.app.OnProcessMessageReceived(
            renderer_, {"CallJsFunction", {std::string("jsf_menu_event"), std::string("{}"), 7, std::string("-1")}});
    };
    call();
    EXPECT_EQ(ran, std::vector<std::string>{"own"});
    // Throws away the answer of the first call, so that the empty queue checked below speaks for
    // the second call alone.
    renderer_.Take();
    // Navigates the frame itself rather than through renderer_.Navigate, which drops the old
    // document's functions. Here the entry is still present, and the call must be stopped by
    // comparing documents.
    main_->Navigate("http://127.0.0.1:8080/evil.html");
    call();
    EXPECT_EQ(ran, std::vector<std::string>{"own"});
    EXPECT_TRUE(renderer_.Take().empty());
    // The address is judged at the time of the call: the same frame that could register a moment
    // ago no longer can.
    EXPECT_EQ(renderer_.Native("register", *main_, {Str("jsf_create_note_with_extension"), fn("evil")}),
              "Failed to register function.");
}

TEST_F(BridgeTest, ANewDocumentDropsThePendingCallbacksAndFunctionsOfTheOldOne) {
    std::vector<Answer> got;
    Echo();
    Call(*main_, "echo", Recorder(got));
    renderer_.Native("register", *main_, {Str("jsf"), Returning(FakeValue::Of(Json::Value(Json::objectValue)))});
    // Taken before the navigation, so the request is already under way when its document goes.
    auto call = renderer_.Take();
    // The new address is still an own page, which shows that the change of document drops the
    // entries, not a loss of rights.
    renderer_.Navigate(*main_, kOwn + "?2");
    EXPECT_EQ(renderer_.app.bridge()->PendingPageCallbacks(), 0u);
    EXPECT_EQ(renderer_.app.bridge()->PageFunctions(), 0u);
    // The native function still runs for the old request. Its answer carries an id whose callback
    // is gone, and the page half must ignore it.
    for (auto& m : call) vux_comp::RouteToBridge(native_, browser_, m);
    Flush();
    for (auto& m : browser_->Take()) renderer_.app.OnProcessMessageReceived(renderer_, m);  // the late answer
    EXPECT_TRUE(got.empty());
    // The new document registers again.
    EXPECT_EQ(renderer_.Native("register", *main_, {Str("jsf"), Returning(FakeValue::Undefined())}), "");
}

TEST_F(BridgeTest, ResolvingAnEmptyCallbackErasesItAndPostsNothing) {
    ASSERT_EQ(renderer_.Native("register", *main_, {Str("f"), Returning(FakeValue::Of(Json::Value(Json::objectValue)))}), "");
    const EngineFrame frame = MainEngineFrame();
    // A null callback is accepted and takes an id, 0 here, just like a real one.
    ASSERT_TRUE(native_.SendPageCall("f", "{}", &frame, nullptr));
    EXPECT_EQ(native_.PendingNativeCallbacks(), 1u);
    // The entry goes although there is nothing to run; otherwise its id would stay taken.
    EXPECT_FALSE(native_.ResolveNativeCallback(0, "{}"));
    EXPECT_EQ(native_.PendingNativeCallbacks(), 0u);
    EXPECT_FALSE(native_.ResolveNativeCallback(0, "{}"));  // no longer pending
    std::atomic<int> calls{0};
    // Gets id 1 although 0 is free again: the counter moves on and does not look for gaps.
    ASSERT_TRUE(native_.SendPageCall("f", "{}", &frame, [&](const std::string&) { ++calls; }));
    // Callers cannot learn from this result whether a callback was found, as it is false in both
    // cases.
    EXPECT_FALSE(native_.ResolveNativeCallback(1, "{}"));  // answered, still false
    // The callback is posted to thread 0, not run inside ResolveNativeCallback, so the count is
    // read after a Flush. It is atomic because the two threads share it.
    Flush();
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(BridgeTest, RepliesTwiceAndFromOtherThreadsAreSentOnThread0InOrder) {
    std::vector<vux_comp::NativeReply> replies;
    // Keeps the reply object past the function's return, which native code may do to answer later.
    ASSERT_TRUE(native_.RegisterNativeFunction("later", [&](auto, vux_comp::NativeReply r) { replies.push_back(r); }, nullptr));
    std::vector<Answer> got;
    Call(*main_, "later", Recorder(got));
    Settle();
    ASSERT_EQ(replies.size(), 1u);
    // A worker replies three times; every send happens on thread 0 in that order.
    std::thread worker([&] {
        replies[0](true, "{\"n\":1}");
        replies[0](true, "{\"n\":2}");
        replies[0](false, "{\"n\":3}");
    });
    // Once the worker has ended, its three sends are already queued on thread 0, so the Flush that
    // follows is behind them.
    worker.join();
    Flush();
    auto sent = browser_->Take();
    ASSERT_EQ(sent.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(*sent[i].Get<std::string>(2), "{\"n\":" + std::to_string(i + 1) + "}");
    for (auto& m : sent) renderer_.app.OnProcessMessageReceived(renderer_, m);
    // All three messages reach the page, but the first answer uses up the callback and the other
    // two find none.
    EXPECT_EQ(got, (std::vector<Answer>{{true, "{\"n\":1}"}}));
    // A reply whose browser is gone sends nothing, quietly.
    browser_.reset();
    replies[0](true, "{}");
    Flush();
}

TEST_F(BridgeTest, AThrowingNativeFunctionAnswersWithItsTextAndLogsOnce) {
    LogCapture log;
    // The text of the exception becomes the message of a failed answer, so the page's callback is
    // still called.
    ASSERT_TRUE(native_.RegisterNativeFunction("boom", [](auto, auto) { throw std::runtime_error("disk on fire"); }, nullptr));
    // Called right after the throwing function to show that the exception does not stop the calls
    // behind it.
    Echo();
    std::vector<Answer> got;
    Call(*main_, "boom", Recorder(got));
    Call(*main_, "echo", Recorder(got));
    Settle();
    EXPECT_EQ(got, (std::vector<Answer>{{false, "{\"message\":\"disk on fire\"}"}, {true, "{}"}}));
    EXPECT_EQ(log.matching("disk on fire").size(), 1u);
}

TEST_F(BridgeTest, TextsThePagesParserRejects) {
    platform::ScopedTraceCapture trace;
    std::vector<Answer> got;
    Call(*main_, "x", Recorder(got));
    renderer_.Take();
    // The native side reports success, but the text cannot be parsed. The callback is still
    // called, with success turned to false and the parser's error as its value, so the page is not
    // left waiting.
    renderer_.app.OnProcessMessageReceived(renderer_, {"ExecuteJsCallback", {0, true, std::string("{nope")}});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].success);
    EXPECT_EQ(got[0].json, "{\"message\":\"SyntaxError: JSON Parse error\"}");
    EXPECT_NE(trace.text().find("could not parse the reply"), std::string::npos);

    // A parameter text the parser rejects: the page function is not called, nothing answered.
    bool ran = false;
    ASSERT_EQ(renderer_.Native("register", *main_, {Str("f"), FakeValue::Function([&](auto&) {
        ran = true;
        return Returned(FakeValue::Of(Json::Value(Json::objectValue)));
    })}), "");
    renderer_.app.OnProcessMessageReceived(renderer_, {"CallJsFunction", {std::string("f"), std::string("{bad"), 0, std::string("-1")}});
    // Without parsed parameters there is nothing to pass, so the function is skipped. This differs
    // from a bad reply, where the callback does run.
    EXPECT_FALSE(ran);
    EXPECT_TRUE(renderer_.Take().empty());
    EXPECT_NE(trace.text().find("could not parse the parameters of \"f\""), std::string::npos);

    // The page's own replacements are used, looked up on every use.
    main_->context().ReplaceJson("stringify", FakeValue::Function([](auto&) { return Threw("no"); }));
    // The stringify put in place above throws. The function has already run by then, so ran is
    // true, but its result has no text and nothing is sent.
    renderer_.app.OnProcessMessageReceived(renderer_, {"CallJsFunction", {std::string("f"), std::string("{}"), 1, std::string("-1")}});
    EXPECT_TRUE(ran);
    EXPECT_TRUE(renderer_.Take().empty());
}

TEST_F(BridgeTest, OnlyOwnPagesReachNativeFunctions) {
    const std::string res = kRes;
    struct Case {
        std::string origin;
        bool served;
    };
    // The path is decoded and resolved before it is compared: "/a/../b.html" stays inside, while
    // "/%2E%2E/x.html" leaves. Dots in the query do not count. The folder itself, with or without
    // its slash, is not a page, and "resourcesx" is a neighbour and not a child. An encoded zero
    // byte, a broken escape such as "%zz" and a host name are refused.
    const std::vector<Case> cases = {
        {"file://" + res + "/cef/main.html#a", true},
        {"file://" + res + "/a/../b.html", true},
        {"file://" + res + "/cef/main.html?x=../../..", true},
        {"FILE://" + res + "/c%20d.html", true},
        {"file://" + res + "/../x.html", false},
        {"file://" + res + "/%2E%2E/x.html", false},
        {"file://" + res + "/a/%2e%2e/%2e%2e/x.html", false},
        {"file://" + res, false},
        {"file://" + res + "/", false},
        {"file://" + res + "x/a.html", false},
        {"file://" + res + "/a%00.html", false},
        {"file://" + res + "/a%zz.html", false},
        {"file://h" + res + "/a.html", false},
        {"file:///elsewhere.html", false},
        {"http://127.0.0.1/", false},
        {"data:text/html,x", false},
        {"about:blank", false},
        {"", false},
    };
    Echo();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin);
        platform::ScopedTraceCapture trace;
        seen_params_.clear();
        EXPECT_EQ(native_.RunNativeFunction("echo", "{}", 4, browser_, c.origin), c.served);
        Flush();
        auto sent = browser_->Take();
        // Exactly one answer in both cases; a refused page is told so rather than left waiting.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(seen_params_.size(), c.served ? 1u : 0u);
        EXPECT_EQ(*sent[0].Get<bool>(1), c.served);
        if (!c.served) {
            EXPECT_EQ(*sent[0].Get<std::string>(2), kNotFound);
            // The page sees the text for an unknown name, so the trace is where a maintainer can
            // tell a refusal by address: one line that names the function.
            EXPECT_NE(trace.text().find("\"echo\""), std::string::npos);
            EXPECT_EQ(Lines(trace.text()), 1);
        } else {
            EXPECT_EQ(trace.text(), "");
        }
    }
}

TEST_F(BridgeTest, FocusReportsOnlyChanges) {
    auto& app = renderer_.app;
    app.OnFocusedNodeChanged(*main_, false);  // starts false: nothing
    app.OnFocusedNodeChanged(*main_, true);
    app.OnFocusedNodeChanged(*main_, true);   // text field to text field
    app.OnFocusedNodeChanged(*main_, false);  // to a button, or to no node
    auto sent = renderer_.Take();
    // Four reports, two messages: the last state sent is remembered, and a report that repeats it
    // is dropped.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].name, "FocusedNodeChanged");
    EXPECT_EQ(*sent[0].Get<bool>(0), true);
    EXPECT_EQ(*sent[1].Get<bool>(0), false);
}

TEST_F(BridgeTest, MessagesOfOtherNamesOrShapesAreIgnoredAndTraced) {
    platform::ScopedTraceCapture trace;
    std::vector<Answer> got;
    Call(*main_, "x", Recorder(got));
    renderer_.Take();
    // The id comes as a text, not an integer. It must not be converted, or the pending callback 0
    // would be answered.
    renderer_.app.OnProcessMessageReceived(renderer_, {"ExecuteJsCallback", {std::string("0"), true, std::string("{}")}});
    // The JSON text is left out, so the message is too short to use.
    renderer_.app.OnProcessMessageReceived(renderer_, {"ExecuteJsCallback", {0, true}});
    renderer_.app.OnProcessMessageReceived(renderer_, {"Whatever", {}});
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(vux_comp::RouteToBridge(native_, browser_, {"CallCppFunction", {std::string("echo"), 1}}));
    EXPECT_FALSE(vux_comp::RouteToBridge(native_, browser_, {"FocusedNodeChanged", {true}}));
    // Five messages went in and four lines came out, so an ignored message does not necessarily
    // leave a line.
    EXPECT_EQ(Lines(trace.text()), 4);
}

TEST_F(BridgeTest, ReentrantCallsAnswerEachCallOnce) {
    // A native function that calls the page, and a callback that calls again.
    const EngineFrame frame = MainEngineFrame();
    std::vector<std::string> page_results;
    ASSERT_TRUE(native_.RegisterNativeFunction("ask_page", [&](auto, vux_comp::NativeReply r) {
        // Runs on thread 0 and returns before the page has answered. The inner callback holds its
        // own copy of r, so the outer call can be answered once the page's result arrives.
        native_.SendPageCall("jsf", "{}", &frame, [&page_results, r](const std::string& j) {
            page_results.push_back(j);
            r(true, j);
        });
    }, nullptr));
    Json::Value obj(Json::objectValue);
    obj["from"] = "page";
    ASSERT_EQ(renderer_.Native("register", *main_, {Str("jsf"), Returning(FakeValue::Of(obj))}), "");
    std::vector<Answer> got;
    int again = 0;
    auto cb = FakeValue::Function([&](const std::vector<ScriptValuePtr>& a) {
        got.push_back({As(a[0]).json().asBool(), CompactJson(As(a[1]).json())});
        // Calls again from inside the answer to the first call, so the entry being answered must
        // not be in the way of a new one. The counter limits this to one repeat.
        if (again++ == 0) Call(*main_, "ask_page", Recorder(got));
        return Returned(FakeValue::Undefined());
    });
    Call(*main_, "ask_page", cb);
    Settle();
    // A second run gives the nested call further rounds, as one Settle stops at its first quiet
    // round.
    Settle();
    EXPECT_EQ(got, (std::vector<Answer>{{true, "{\"from\":\"page\"}"}, {true, "{\"from\":\"page\"}"}}));
    EXPECT_EQ(page_results.size(), 2u);
    EXPECT_EQ(native_.PendingNativeCallbacks(), 0u);
}

TEST_F(BridgeTest, CallsThatArriveTogetherRunInOneTaskAndTheirMessagesGoAsOne) {
    // A slow, busy machine may take longer than a batch's usual wait over the three calls.
    native_.SetBatchMaxWait(std::chrono::seconds(10));
    Echo();
    const EngineFrame frame = MainEngineFrame();
    ASSERT_TRUE(native_.RegisterNativeFunction("ask_page", [&](auto, vux_comp::NativeReply r) {
        native_.SendPageCall("jsf", "{}", &frame, [](const std::string&) {});
        r(true, "{\"asked\":1}");
    }, nullptr));
    // The number 1 sends no answer, so the page call adds exactly one message to the batch.
    ASSERT_EQ(renderer_.Native("register", *main_, {Str("jsf"), Returning(FakeValue::Of(1))}), "");
    std::vector<Answer> got;
    Call(*main_, "echo", "{\"n\":0}", Recorder(got));
    Call(*main_, "ask_page", Recorder(got));
    Call(*main_, "echo", "{\"n\":2}", Recorder(got));
    // Thread 0 is busy while the three calls arrive.
    std::promise<void> release;
    // Holds thread 0 on a future so that the three calls pile up behind it; share() gives the task
    // a future that can be copied.
    ASSERT_TRUE(vbase::ThreadRegistry::PostTo(0, [f = release.get_future().share()] { f.wait(); }));
    for (auto& m : renderer_.Take()) EXPECT_TRUE(vux_comp::RouteToBridge(native_, browser_, m));
    release.set_value();
    Flush();
    // One batch of four messages: three answers and the page call made by ask_page.
    EXPECT_EQ(browser_->batches(), (std::vector<size_t>{4}));
    // In the order sent: the page call between the answers of the calls around it.
    auto sent = browser_->Take();
    std::vector<std::string> order;
    for (const auto& m : sent)
        order.push_back(m.name + (m.name == "ExecuteJsCallback" ? " " + std::to_string(*m.Get<int32_t>(0)) : ""));
    // ask_page calls the page before it replies, so CallJsFunction must come ahead of answer 1.
    // Gathering messages into a batch must not group them by kind.
    EXPECT_EQ(order, (std::vector<std::string>{"ExecuteJsCallback 0", "CallJsFunction", "ExecuteJsCallback 1",
                                               "ExecuteJsCallback 2"}));
    for (auto& m : sent) renderer_.app.OnProcessMessageReceived(renderer_, m);
    EXPECT_EQ(got, (std::vector<Answer>{{true, "{\"n\":0}"}, {true, "{\"asked\":1}"}, {true, "{\"n\":2}"}}));
}

TEST_F(BridgeTest, AnUnknownNameCalledWhileABatchRunsIsAnsweredAfterTheAnswersSentBeforeIt) {
    Echo();
    // As a native function's own loop (a modal dialog) would: the page's next call arrives
    // while the batch runs.
    ASSERT_TRUE(native_.RegisterNativeFunction("modal", [&](auto, vux_comp::NativeReply r) {
        // Routed on thread 0 from within a running function. Id 77 cannot be confused with the ids
        // 0 and 1 of the two calls from the page.
        vux_comp::RouteToBridge(native_, browser_, {vux_comp::kCallCppFunction,
                                                    {std::string("nobody"), std::string("{}"), 77, kOwn}});
        r(true, "{}");
    }, nullptr));
    std::vector<Answer> got;
    Call(*main_, "echo", Recorder(got));
    Call(*main_, "modal", Recorder(got));
    std::promise<void> release;
    ASSERT_TRUE(vbase::ThreadRegistry::PostTo(0, [f = release.get_future().share()] { f.wait(); }));
    for (auto& m : renderer_.Take()) vux_comp::RouteToBridge(native_, browser_, m);
    release.set_value();
    Flush();
    std::vector<int32_t> ids;
    for (const auto& m : browser_->Take()) ids.push_back(*m.Get<int32_t>(0));
    // The answer to echo is already waiting in the batch when 77 is refused. Sending the refusal
    // at once must not let it overtake that answer, and the reply of modal comes last because it
    // is made last.
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 77, 1}));
}

TEST(BridgeOnTheUiLoop, AFunctionThatRunsALoopOfItsOwnDoesNotHoldBackEarlierAnswers) {
    vux_comp::SetOwnPagesFolder(kRes);
    FakeRenderer renderer;
    auto main = renderer.AddFrame(10, kOwn);
    auto browser = MakeFakeBrowser(5, &renderer);
    CefJSBridge bridge;
    ASSERT_TRUE(bridge.RegisterNativeFunction("quick", [](auto, vux_comp::NativeReply r) { r(true, "{}"); }, nullptr));
    size_t sent_during_modal = 0;
    // The iterations do not block and end after 1000 tries, so if the earlier answer is held back
    // the test fails instead of hanging.
    ASSERT_TRUE(bridge.RegisterNativeFunction("modal", [&](auto, vux_comp::NativeReply r) {
        // As a modal dialog would: the loop runs until the earlier answer is out, or a while.
        for (int i = 0; i < 1000 && browser->sent().empty(); ++i) g_main_context_iteration(nullptr, FALSE);
        // Read before modal replies, so the one message counted is the answer of quick.
        sent_during_modal = browser->sent().size();
        r(true, "{}");
    }, nullptr));
    auto ignore = FakeValue::Function([](const std::vector<ScriptValuePtr>&) { return Returned(FakeValue::Undefined()); });
    renderer.Native("call", *main, {FakeValue::Of("quick"), ignore});
    renderer.Native("call", *main, {FakeValue::Of("modal"), ignore});
    // Both calls are routed inside one task, so quick and modal are waiting together before either
    // runs.
    RunOnThread0([&] {
        for (auto& m : renderer.Take()) vux_comp::RouteToBridge(bridge, browser, m);
    });
    EXPECT_EQ(sent_during_modal, 1u);
    EXPECT_EQ(browser->sent().size(), 2u);
}

TEST(PageText, IllFormedUtf8BecomesReplacementCharactersAndZerosStay) {
    struct Case {
        std::string in, out;
    };
    // U+FFFD, the replacement character, as its three UTF-8 bytes.
    const std::string r = "\xEF\xBF\xBD";
    // How many replacements appear depends on how far the bytes could have begun a valid
    // character. E4 B8 could, so the pair gives one. After ED the byte A0 is not allowed, so ED A0
    // 80 breaks at each byte and gives three. The row with a zero byte passes its length, as a
    // plain literal would end at the zero.
    const std::vector<Case> cases = {
        {"", ""},
        {std::string("f\0x", 3), std::string("f\0x", 3)},
        {"中文😀", "中文😀"},
        {"a\xFF" "b", "a" + r + "b"},
        {"\xE4\xB8", r},                       // cut short: one replacement
        {"\xED\xA0\x80", r + r + r},           // an encoded surrogate
        {"\xC0\xAF", r + r},                   // overlong
        {"\xF4\x90\x80\x80", r + r + r + r},   // above U+10FFFF
    };
    for (const auto& c : cases) EXPECT_EQ(vux_comp::WellFormedUtf8(c.in), c.out) << c.in;
    // The quote inside the message is escaped, so the result remains valid JSON whatever quotes an
    // error text contains.
    EXPECT_EQ(vux_comp::MessageJson("a\"b"), "{\"message\":\"a\\\"b\"}");
}

}  // namespace
