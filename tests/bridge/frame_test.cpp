// The handler frame through the harness: parameter styles and their refusals, one reply per call
// on thread 0, trace timing, the weak window binding and the hand-back after thread 0 has gone.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/messages/app_message.h"
#include "bridge/frame.h"
#include "tests/bridge/harness.h"

namespace {

using bridge::Call;
using bridge::Loop;
using bridge::Params;
using bridge::TraceAt;
using bridge_test::BridgeHarness;
using bridge_test::CallResult;

// When ReadText returns false the refusal has already been answered, so the handler just leaves; a
// reply here would be a second one.
void OneText(Call& call) {
    std::string text;
    if (!call.ReadText(text)) return;
    call.Reply(true, bridge::ReplyBuilder().DataText(text).Ec(0).Finish());
}

// Reads three keys on the UI thread and answers from "noteasio".
void Keys(Call& call) {
    std::string s;
    int32_t n = 0;
    // Starts as true on purpose: the tests expect false for a missing key, which shows that the
    // reading did set it.
    bool b = true;
    // A value that cannot be converted throws inside the callback. ReadKeys turns that into the
    // refusal with the exception's text and returns false, so nothing is posted.
    if (!call.ReadKeys([&](const Params& p) {
            s = p.text("s");
            n = p.i32("n");
            b = p.flag("b");
        }))
        return;
    // Captured by value, because the task runs on another loop after this function has returned
    // and its locals are gone.
    call.Post([s, n, b] {
        Json::Value data(Json::objectValue);
        data["s"] = s;
        data["n"] = n;
        data["b"] = b;
        return bridge::Answer{true, bridge::PlainReply(true, ModelError(), data)};
    });
}

// Does not look at its parameters. Registered a second time as "t_one_text" it would accept
// anything, so a refusal under that name proves the first registration is in force.
void Quiet(Call& call) { call.Reply(true, bridge::PlainReply(true, ModelError())); }

// Nothing was answered or taken, so the frame replies itself, with the exception's text and 87.
void Throws(Call&) { throw std::runtime_error("handler broke"); }

// Takes the reply for a completion of its own, then breaks before anything answers it.
void TakenThenThrows(Call& call) {
    // The returned reply is discarded at once, so from here on only the frame can still answer the
    // page.
    call.TakeReply();
    throw std::runtime_error("start broke");
}

// Answers through the taken reply, then answers again and breaks: the page gets the first only.
void TakenAnswersTwice(Call& call) {
    vux_comp::NativeReply reply = call.TakeReply();
    reply(true, bridge::PlainReply(true, ModelError()));
    // This has the opposite flag and another text than the first answer, so the test can tell
    // which of the two reached the page.
    reply(false, "{}");
    throw std::runtime_error("late break");
}

// Answers, then breaks: the page keeps its answer.
void AnsweredThenThrows(Call& call) {
    call.Reply(true, bridge::PlainReply(true, ModelError()));
    throw std::runtime_error("after the answer");
}

// Effects on both threads, for the harness's recorders.
void Effects(Call& call) {
    // The task below captures this reference, which stands for the host itself and not for a
    // local, so it stays valid after the handler returns as long as the host lives.
    bridge::Host& host = call.host();
    host.post_message(bridge::Target::kMainWindow, UM_GOTO_NOTE,
                      app_messages::NewWideArray(u"note\u4e2d"), 0);
    host.post_message(bridge::Target::kDeskWidget, UM_SHOW_DESKWIDGET, 1, 0);
    host.call_page_function("jsf_test", R"({"a":1})");
    host.main_window().ShowGuideIfFirstRun("7");
    call.Post([&host] {
        // Sleeping through the host lets the harness record the 100, which the test then looks
        // for.
        host.sleep_for(100);
        NoticeRequest n;
        n.title = u"t";
        host.post_message(bridge::Target::kMainWindow, UM_ADD_NOTICE,
                          app_messages::NewNotice(n), 1);
        // The test marks the login window as missing, so this message exercises the freeing of
        // both payloads and does not show up among the recorded ones.
        host.post_message(bridge::Target::kLoginWindow, UM_MOVE_DATA_BEGIN,
                          app_messages::NewText("new"), app_messages::NewText("old"));
        return bridge::Answer{true, bridge::PlainReply(true, ModelError())};
    });
}

// Work that takes a good many bounds of the harness in all, but records an effect every 25 ms.
constexpr int kSlowSteps = 40;
// 40 steps of 25 ms make 1000 ms, two and a half times the 400 ms bound the test sets, yet the gap
// between two effects stays far below it.
void SlowButMoving(Call& call) {
    bridge::Host& host = call.host();
    call.Post([&host] {
        for (int i = 0; i < kSlowSteps; ++i) {
            // Sleeps on the thread itself, as a sleep through the host would be one more thing the
            // harness records.
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            host.call_page_function("jsf_step", "{}");
        }
        return bridge::Answer{true, bridge::PlainReply(true, ModelError())};
    });
}

// One task that computes for a good many bounds of the harness and records nothing meanwhile.
void ComputesLong(Call& call) {
    // The loop measures the CPU time of its own thread, not the time of day, so on a busy machine
    // it still computes a full second however long that takes.
    call.Post([] {
        timespec spent{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
        // The end is one second after the start, held in two parts. From a start at 2 s and 300 ns
        // the loop goes on while the clock shows less than 3 s, or 3 s with fewer than 300 ns.
        const time_t until = spent.tv_sec + 1;
        const long until_ns = spent.tv_nsec;
        do ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
        while (spent.tv_sec < until || (spent.tv_sec == until && spent.tv_nsec < until_ns));
        return bridge::Answer{true, bridge::PlainReply(true, ModelError())};
    });
}

// Keeps its loop busy with tasks of its own until told to stop.
std::atomic<bool> g_posting{false};
// Each task posts the next one, so the loop is never idle while the flag is set. The first task to
// find it cleared posts nothing, and the chain ends.
void PostAgain(const std::shared_ptr<vbase::MessageLoopProxy>& loop) {
    if (g_posting) loop->PostTask([loop] { PostAgain(loop); });
}
void PostsForEver(Call& call) {
    // Must be set before PostAgain, which would otherwise post nothing and end the chain before it
    // began.
    g_posting = true;
    PostAgain(call.host().loop(Loop::kAsio));
    // The page is answered at once, so it is the endless tasks and not an outstanding reply that
    // keeps the harness waiting.
    call.Reply(true, bridge::PlainReply(true, ModelError()));
}

// A row gives the name, the loop for posted work, the moment of the trace line and the handler.
// The handler itself starts on the UI thread whatever loop is named. Keys stands under two names
// so that loop and trace moment can be compared with the same code.
const bridge::Row kRows[] = {
    {"t_one_text", Loop::kUI, TraceAt::kFirst, OneText},
    {"t_keys", Loop::kNoteAsio, TraceAt::kFirst, Keys},
    {"t_after", Loop::kAsio, TraceAt::kAfterParse, Keys},
    {"t_none", Loop::kUI, TraceAt::kNone, Quiet},
    {"t_throws", Loop::kUI, TraceAt::kNone, Throws},
    {"t_effects", Loop::kAsio, TraceAt::kNone, Effects},
    {"t_taken_throws", Loop::kUI, TraceAt::kNone, TakenThenThrows},
    {"t_taken_twice", Loop::kUI, TraceAt::kNone, TakenAnswersTwice},
    {"t_answered_throws", Loop::kUI, TraceAt::kNone, AnsweredThenThrows},
    {"t_slow", Loop::kAsio, TraceAt::kNone, SlowButMoving},
    {"t_forever", Loop::kUI, TraceAt::kNone, PostsForEver},
    {"t_compute", Loop::kAsio, TraceAt::kNone, ComputesLong},
    {"t_one_text", Loop::kUI, TraceAt::kNone, Quiet},  // a second registration: the first stays
};

void RegisterTestFunctions(bridge::Registrar& registrar, bridge::Host& host) {
    // The text given here becomes the prefix of the trace lines, which the trace test spells out;
    // change both together.
    bridge::RegisterRows(registrar, host, "TestForm::RegisterTestFunctions", kRows);
}

using bridge_test::ExceptionText;

// Takes the expected text from the JSON library itself, so the tests do not depend on its exact
// wording. It looks for "s" because that is the key the Keys handler reads first.
std::string find_on(const Json::Value& root) {
    return ExceptionText([&] { root.find("s", "s" + 1); });
}

Json::Value refusal(const std::string& desc) {
    Json::Value v;
    v["desc"] = desc;
    v["ec"] = 87;
    return v;
}

// The defaults of missing or null keys are written as "", 0 and false.
Json::Value keys_reply(const std::string& s, int n, bool b) {
    Json::Value v;
    v["data"]["s"] = s;
    v["data"]["n"] = n;
    v["data"]["b"] = b;
    v["ec"] = 0;
    return v;
}

// Each test gets its own harness with the table registered afresh, so a test may expire the window
// or stop the UI thread without harming the next.
class FrameTest : public ::testing::Test {
protected:
    BridgeHarness h_{{RegisterTestFunctions}};
};

TEST_F(FrameTest, StylesAndRefusalsAsATable) {
    struct Case {
        const char* name;
        std::string params;
        bool flag;
        Json::Value reply;
    };
    Json::Value one_text_ok;
    one_text_ok["data"] = "C:\\a\"b";
    one_text_ok["ec"] = 0;
    // For t_one_text, valid JSON that is not a string is refused with a text ending in 1, and
    // unparsable text without it. For t_keys, null counts as an object without keys, the number 42
    // is read as "42", and 1700000000000 is refused because it does not fit 32 bits.
    const Case cases[] = {
        {"t_one_text", R"("C:\\a\"b")", true, one_text_ok},
        {"t_one_text", "{}", false, refusal("输入参数格式有误1")},
        {"t_one_text", "abc", false, refusal("输入参数格式有误")},
        {"t_one_text", std::string(1001, '[') + std::string(1001, ']'), false,
         refusal(ExceptionText([] {
             // 1001 nested arrays go beyond the parser's depth limit, which throws instead of
             // reporting a failed parse. The same input is parsed here directly to learn the text
             // that the refusal must carry.
             Json::Value v;
             bridge::ParseJson(std::string(1001, '[') + std::string(1001, ']'), v);
         }))},
        {"t_keys", "{}", true, keys_reply("", 0, false)},
        {"t_keys", "null", true, keys_reply("", 0, false)},
        {"t_keys", R"({"s":42,"n":7,"b":true})", true, keys_reply("42", 7, true)},
        {"t_keys", R"({"s":null,"n":null,"b":null})", true, keys_reply("", 0, false)},
        {"t_keys", "[1]", false, refusal(find_on(Json::Value(Json::arrayValue)))},
        {"t_keys", "5", false, refusal(find_on(Json::Value(5)))},
        {"t_keys", R"("x")", false, refusal(find_on(Json::Value("x")))},
        {"t_keys", "abc", false, refusal("错误的输入参数")},
        {"t_keys", "", false, refusal("错误的输入参数")},
        {"t_keys", R"({"n":"x"})", false,
         refusal(ExceptionText([] { Json::Value("x").asInt(); }))},
        {"t_keys", R"({"n":1700000000000})", false,
         refusal(ExceptionText([] { Json::Value(Json::UInt64(1700000000000)).asInt(); }))},
        {"t_keys", R"({"s":{}})", false,
         refusal(ExceptionText([] { Json::Value(Json::objectValue).asString(); }))},
        {"t_throws", "{}", false, refusal("handler broke")},
        {"t_one_text", "5", false, refusal("输入参数格式有误1")},  // the first registration answers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.params.substr(0, 40));
        CallResult r = h_.call(c.name, c.params);
        EXPECT_EQ(r.reply_count, 1);
        EXPECT_EQ(r.flag, c.flag);
        EXPECT_EQ(r.json, c.reply) << r.text;
        EXPECT_EQ(r.reply_thread, "ui");
    }
}

TEST_F(FrameTest, ReplyIsStyledTextWithKeysAscending) {
    // Besides the three-space indent and the key order, this fixes that a character outside ASCII
    // is written as an escape.
    CallResult r = h_.call("t_keys", R"({"s":"é"})");
    EXPECT_EQ(r.text,
              "{\n"
              "   \"data\" : {\n"
              "      \"b\" : false,\n"
              "      \"n\" : 0,\n"
              "      \"s\" : \"\\u00e9\"\n"
              "   },\n"
              "   \"ec\" : 0\n"
              "}\n");
    r = h_.call("t_keys", "[1]");
    // Only the start and the end of the refusal are fixed; the middle is the JSON library's own
    // wording.
    EXPECT_EQ(r.text.rfind("{\n   \"desc\" : \"in Json::Value::find", 0), 0u) << r.text;
    EXPECT_NE(r.text.find("\",\n   \"ec\" : 87\n}\n"), std::string::npos) << r.text;
}

TEST_F(FrameTest, WorkRunsOnTheRowsLoopAndTheReplyOnThreadZero) {
    CallResult r = h_.call("t_keys", "{}");
    // The one "ui" task is the reply being handed back. The handler's own run on the UI thread is
    // not counted, as the empty maps below show.
    EXPECT_EQ(r.loops_used, (std::map<std::string, int>{{"noteasio", 1}, {"ui", 1}}));
    EXPECT_EQ(r.reply_thread, "ui");
    r = h_.call("t_after", "{}");
    EXPECT_EQ(r.loops_used, (std::map<std::string, int>{{"asio", 1}, {"ui", 1}}));
    // Refused on the UI thread: nothing posted.
    r = h_.call("t_keys", "[1]");
    EXPECT_TRUE(r.loops_used.empty());
    r = h_.call("t_one_text", R"("x")");
    // A successful answer given directly on the UI thread posts nothing either.
    EXPECT_TRUE(r.loops_used.empty());
}

TEST_F(FrameTest, TraceLinesFirstAfterParsingOrNone) {
    const std::string site = "TestForm::RegisterTestFunctions::<lambda_";
    struct Case {
        const char* name;
        const char* params;
        std::string trace;
    };
    // With kFirst the line is written even for parameters that do not parse. With kAfterParse the
    // same "abc" leaves no trace, though the page still gets its one reply.
    const Case cases[] = {
        {"t_keys", "{}", "==========" + site + "t_keys>::operator (),t_keys,{}===========\r\n"},
        {"t_keys", "abc", "==========" + site + "t_keys>::operator (),t_keys,abc===========\r\n"},
        {"t_after", "{}", "==========" + site + "t_after>::operator (),t_after,{}===========\r\n"},
        {"t_after", "abc", ""},
        {"t_none", "{}", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.params);
        CallResult r = h_.call(c.name, c.params);
        EXPECT_EQ(r.trace, c.trace);
        EXPECT_EQ(r.reply_count, 1);
    }
}

TEST_F(FrameTest, ATakenReplyAnswersOnceEvenWhenTheHandlerThrows) {
    CallResult r = h_.call("t_taken_throws", "{}");
    EXPECT_EQ(r.reply_count, 1);
    EXPECT_FALSE(r.flag);
    // Once the reply has been taken, a throw is answered with a bare "message" object rather than
    // the "desc" and 87 that t_throws gets.
    EXPECT_EQ(r.text, R"({"message":"start broke"})");
    r = h_.call("t_taken_twice", "{}");
    EXPECT_EQ(r.reply_count, 1);
    // The true flag belongs to the first answer; the second one and the later exception change
    // nothing for the page.
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json["ec"], 0);
}

TEST_F(FrameTest, EveryExceptionAHandlerThrowsIsLoggedOnce) {
    // The four handlers throw before answering, after answering, after taking the reply, and after
    // using it. The log record must appear in each case, also where the page sees a success.
    const struct {
        const char* name;
        const char* what;
        bool flag;  // of the one reply
    } cases[] = {
        {"t_throws", "handler broke", false},
        {"t_answered_throws", "after the answer", true},
        {"t_taken_throws", "start broke", false},
        {"t_taken_twice", "late break", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string record = std::string("发生异常:") + c.what;
        // Counting before and after makes each case independent of what the log already holds.
        const size_t before = h_.log().matching(record).size();
        const CallResult r = h_.call(c.name, "{}");
        EXPECT_EQ(r.reply_count, 1);
        EXPECT_EQ(r.flag, c.flag);
        EXPECT_EQ(h_.log().matching(record).size(), before + 1);
    }
}

TEST_F(FrameTest, UnknownNameIsAnsweredLikeThePageBridge) {
    CallResult r = h_.call("no_such_function", "{}");
    EXPECT_EQ(r.reply_count, 1);
    EXPECT_FALSE(r.flag);
    // The raw text is compared because this reply has neither "ec" nor "desc".
    EXPECT_EQ(r.text, R"({"message":"Function does not exist."})");
    EXPECT_TRUE(r.loops_used.empty());
}

TEST_F(FrameTest, RegistrationKeepsTableOrderAndTheFirstOfADuplicate) {
    // The table has 13 rows but 12 names come out: the repeated "t_one_text" is dropped and does
    // not move the first one.
    EXPECT_EQ(h_.names(),
              (std::vector<std::string>{"t_one_text", "t_keys", "t_after", "t_none", "t_throws",
                                        "t_effects", "t_taken_throws", "t_taken_twice", "t_answered_throws",
                                        "t_slow", "t_forever", "t_compute"}));
}

TEST_F(FrameTest, HarnessRecordsEffectsWithTheirThreadsAndFreesPayloads) {
    h_.set_target_exists(bridge::Target::kLoginWindow, false);  // its payloads are freed unrecorded
    CallResult r = h_.call("t_effects", "{}");
    EXPECT_EQ(r.reply_count, 1);
    // Four messages are posted, and the one to the missing login window is left out. The UI
    // thread's two come first because the handler sends them before it posts its task.
    ASSERT_EQ(r.messages.size(), 3u);
    EXPECT_EQ(r.messages[0].name, "UM_GOTO_NOTE");
    EXPECT_EQ(r.messages[0].wparam.text, "note中");
    EXPECT_EQ(r.messages[0].thread, "ui");
    EXPECT_EQ(r.messages[1].target, bridge::Target::kDeskWidget);
    EXPECT_EQ(r.messages[1].wparam.integer, 1);
    EXPECT_EQ(r.messages[2].name, "UM_ADD_NOTICE");
    EXPECT_EQ(r.messages[2].wparam.notice.title, u"t");
    EXPECT_EQ(r.messages[2].lparam.integer, 1);
    EXPECT_EQ(r.messages[2].thread, "asio");
    ASSERT_EQ(r.page_calls.size(), 1u);
    EXPECT_EQ(r.page_calls[0].name, "jsf_test");
    EXPECT_EQ(r.page_calls[0].param["a"], 1);
    ASSERT_EQ(r.window_ops.size(), 1u);
    EXPECT_EQ(r.window_ops[0].name, "ShowGuideIfFirstRun");
    EXPECT_EQ(r.window_ops[0].args, "7");
    EXPECT_EQ(r.sleeps, std::vector<int>{100});
    EXPECT_EQ(r.loops_used, (std::map<std::string, int>{{"asio", 1}, {"ui", 1}}));
}

// A slow machine is not a stuck loop: the harness's bound is for a stretch in which the code does
// not move at all. Work longer than the bound that records effects all the while, or one task
// that computes all the while, is waited for; a loop that stands still in a task, or one that
// posts work for ever, ends the wait with a failure of the test alone.
TEST_F(FrameTest, HarnessWaitsWhileTheCodeMovesAndGivesUpWhenItStandsStill) {
    // start sets the loop to work, let_go releases whatever would hold it for ever, and settles
    // tells whether the wait should end well.
    struct Case {
        const char* what;
        std::function<void()> start;
        std::function<void()> let_go;
        bool settles;
    };
    // The blocking task keeps its own copy of the shared future and stands still until the promise
    // is fulfilled in let_go.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::shared_ptr<std::atomic<int>> slow_replies, compute_replies;
    const Case cases[] = {
        {"moving slowly", [&] { slow_replies = h_.call_no_wait("t_slow", "{}"); }, [] {}, true},
        {"computing long", [&] { compute_replies = h_.call_no_wait("t_compute", "{}"); }, [] {}, true},
        {"standing still", [&] { h_.run_on(Loop::kAsio, [released] { released.wait(); }, /*wait=*/false); },
         [&] { release.set_value(); }, false},
        {"posting for ever", [&] { h_.call_no_wait("t_forever", "{}"); }, [] { g_posting = false; }, false},
    };
    for (const Case& c : cases) {
        // The slow and the long work take 1 s each on a quiet machine, however long on a busy one.
        const bool for_ever = std::string(c.what) == "posting for ever";
        // Each task that posts the next counts as movement, so the 400 ms bound for standing still
        // cannot end the last case. The second bound does, and it is short there, while the other
        // cases get plenty of time for a busy machine.
        h_.set_call_bound(std::chrono::milliseconds(400), for_ever ? std::chrono::seconds(2) : std::chrono::minutes(5));
        c.start();
        testing::TestPartResultArray failures;
        bool settled;
        {
            // Catches the failure that settle reports, so that an expected one does not fail this
            // test. The inner scope must close before the expectations below, or their failures
            // would be caught as well.
            testing::ScopedFakeTestPartResultReporter intercept(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            settled = h_.settle();
        }
        // Comes before the expectations so that the loop is freed whatever they find.
        c.let_go();
        EXPECT_EQ(settled, c.settles) << c.what;
        EXPECT_EQ(failures.size(), c.settles ? 0 : 1) << c.what;
        // The size is tested again because the EXPECT above does not stop the test, and result 0
        // may not exist.
        if (!c.settles && failures.size() == 1) {
            EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("did not settle"), std::string::npos)
                << c.what;
        }
        // A generous bound lets the released loop run dry, so the next case starts with nothing
        // left over from this one.
        h_.set_call_bound(std::chrono::minutes(1));
        EXPECT_TRUE(h_.settle()) << c.what;
    }
    // Waiting for the slow and the long work must also have brought in their replies, one each.
    EXPECT_EQ(slow_replies->load(), 1);
    EXPECT_EQ(compute_replies->load(), 1);
}

TEST_F(FrameTest, ExpiredWindowRunsNothingAndNeverReplies) {
    h_.expire_window();
    // The three rows cover both trace moments kFirst and kNone, and handlers with and without
    // posted work. Even t_keys, which traces before parsing, leaves no line.
    for (const char* name : {"t_keys", "t_one_text", "t_none"}) {
        CallResult r = h_.call(name, "{}");
        EXPECT_EQ(r.reply_count, 0) << name;
        EXPECT_TRUE(r.loops_used.empty()) << name;
        EXPECT_EQ(r.trace, "") << name;
    }
}

TEST_F(FrameTest, HandBackAfterThreadZeroIsGoneIsDropped) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Blocks the loop first, so the work that t_keys posts has to queue behind this task and
    // cannot reply too early.
    h_.run_on(Loop::kNoteAsio, [released] { released.wait(); }, /*wait=*/false);
    auto replies = h_.call_no_wait("t_keys", "{}");
    h_.run_on(Loop::kUI, [] {});  // the handler has run and posted its work behind the block
    // Thread 0 must stop while the work is still blocked. Released only afterwards, the work runs
    // to its end and its reply finds no thread to go to.
    h_.stop_ui_thread();
    release.set_value();
    // Waiting first makes the zero below meaningful: the work has finished by then and is not
    // merely late.
    EXPECT_TRUE(h_.settle());
    EXPECT_EQ(replies->load(), 0);
}

}  // namespace
