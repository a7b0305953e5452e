// The hand-over of the user's input over an engine made here: three queues (keys, mouse, wheel)
// that each send their next event once the web process acknowledged the one before, a pointer
// move acknowledged only at the page's next rendering update, a web process that reads its
// messages in order and can be stopped, killed or given a new page, and a foreign frame that takes
// the keyboard after the check and has its keys stopped. What the page saw, in order, is the
// verdict: keys as their letters, a press "[", a release "]", the wheel "~". The view's loop can
// hold the answers back, so that input comes in each gap a real engine leaves between them, and a
// page can load a new document in the same web process, whose rule stops the input made before it
// began (as the extension's does).

#include "browser/engine/hand_over.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "platform/trace.h"

namespace {

using vux_comp::HandOver;
using vux_comp::HandOverEngine;
using vux_comp::InputKind;
using vux_comp::UserInput;

// The user's clock: each event made, and each document begun, takes the next tick.
uint32_t g_clock = 1000;

int IdOf(const UserInput& input) { return *static_cast<int*>(input.event.get()); }

class Engine : public HandOverEngine {
public:
    HandOver hand_over{*this};
    std::string seen;  // what the page shown now got
    std::string released;  // the keys whose release it got
    // Keys, their releases (in capitals), presses, releases and wheel, as the page shown now got them.
    std::string heard;
    struct Delivered {
        int id;    // the event
        int page;  // the document that got it (each new document, in any web process, counts on)
    };
    std::vector<Delivered> delivered;  // every event any document got, in order
    std::vector<uint32_t> page_began{0};  // when each document began to load
    std::vector<uint32_t> page_shown{0};  // when it was shown
    std::vector<uint32_t> made_at{0};     // when each event was made (by its number, from 1)
    std::vector<InputKind> made_kind{InputKind::kMove};
    bool hold_answers = false;     // the view's loop takes no answer but those let through (Answer)
    bool engine_key = false;       // the engine sends a key event of its own after the next key handed
    bool stopped = false;          // the web process is stopped (or busy)
    bool rendering_blocked = false;  // the page's rendering update does not come
    bool steal = false;            // a foreign frame takes the keyboard after the next check
    bool steal_release = false;    // it takes it between a key's press and its release
    unsigned steals = 0;           // after each key it catches, it lets one through and catches the next
    unsigned steal_first = 0;      // it catches the first key that comes so many times
    unsigned bound = 0;            // the bound the hand-over set, in ms (0: none)
    unsigned rendering_asks = 0;   // messages answered only after a rendering update
    unsigned checks = 0;

    // The user's input reaches the view.
    void User(UserInput input) {
        input.event = std::make_shared<int>(++made_);
        made_at.push_back(g_clock);
        made_kind.push_back(input.kind);
        if (hand_over.Offer(input) == HandOver::Decision::kHandNow) Give(input);
        Pump();
    }
    // The view's loop takes `n` of the answers it held back.
    void Answer(size_t n) {
        for (; n && !replies_.empty(); --n) {
            const Reply r = replies_.front();
            replies_.pop_front();
            hand_over.Answered(r.ticket, r.replied, r.caught, r.caught_handed);
            Pump();
        }
    }
    // The page's script (or a reload) starts a new document in this web process: it begins now.
    void BeginLoad() { loading_began_ = ++g_clock; }
    // The view hears that the main frame started loading.
    void LoadStarted() {
        hand_over.NewPageLoading();
        Pump();
    }
    // The new document is shown (it commits) in the same web process, which reads on what it had.
    void Commit() {
        if (!loading_began_) return;
        ShowPage(loading_began_);
        loading_began_ = 0;
        hand_over.NewPage();
        Pump();
    }
    // The load ends without a new document.
    void LoadFails() {
        loading_began_ = 0;
        hand_over.LoadEnded();
        Pump();
    }
    bool loading() const { return loading_began_ != 0; }
    bool alive() const { return alive_; }
    void Kill() {
        alive_ = false;
        loading_began_ = 0;
        Forget();
        hand_over.WebProcessGone();
        Pump();
    }
    // A new web process loads the page again: the answers the old one owed fail only now.
    void Reload() {
        alive_ = true;
        NewPage();
    }
    bool answers_held() const { return !replies_.empty(); }
    // The view goes to another page in a new web process; the stopped one answers nothing.
    void Navigate() {
        alive_ = true;
        Forget();
        NewPage();
    }
    // One rendering update of a page whose updates are blocked otherwise.
    void Frame() {
        if (alive_ && !stopped) Render();
        Pump();
    }
    // The web process's wait for a rendering update runs out: it answers that none came.
    void RenderingWaitRunsOut() {
        for (unsigned ticket : after_rendering_) replies_.push_back({ticket, true, caught_, caught_handed_, false});
        after_rendering_.clear();
        Pump();
    }
    void BoundRunsOut() {
        if (!bound) return;
        bound = 0;
        hand_over.BoundRanOut();
        Pump();
    }

    // Runs the web process and the view's loop until neither has anything to do.
    void Pump() {
        for (;;) {
            if (alive_ && !stopped && !inbox_.empty()) {
                Step();
                continue;
            }
            if (alive_ && !stopped && !rendering_blocked && (!deferred_.empty() || !after_rendering_.empty())) {
                Render();
                continue;
            }
            if (!replies_.empty() && !hold_answers) {
                const Reply r = replies_.front();
                replies_.pop_front();
                hand_over.Answered(r.ticket, r.replied, r.caught, r.caught_handed, r.rendered);
                continue;
            }
            return;
        }
    }

    void Check(const UserInput& input, unsigned releases) override {
        inbox_.push_back({Message::kCheck, input, releases, false, false});
    }
    void Hand(const UserInput& input, bool) override { Give(input); }
    void Ask(unsigned ticket, bool rendering, bool take) override {
        if (rendering) ++rendering_asks;
        inbox_.push_back({Message::kAsk, {}, ticket, rendering, take});
    }
    void TakeKeyboard() override {}
    void SetBound(unsigned ms) override { bound = ms; }

    // A page shown in a new web process: what the old one owed fails now.
    void NewPage() {
        stopped = false;
        loading_began_ = 0;
        ShowPage(++g_clock);
        hand_over.NewPageLoading();
        hand_over.NewPage();
        for (unsigned ticket : lost_) replies_.push_back({ticket, false, 0, 0});
        lost_.clear();
        Pump();
    }

private:
    struct Message {
        enum Type { kEvent, kCheck, kAsk } type;
        UserInput input;
        unsigned ticket;  // of a check: the key releases handed since the last key press
        bool rendering, take;
    };
    struct Reply {
        unsigned ticket;
        bool replied;
        unsigned caught;
        unsigned caught_handed;
        bool rendered = true;
    };
    static bool IsMove(InputKind kind) { return kind == InputKind::kMove || kind == InputKind::kCrossing; }
    static int QueueOf(InputKind kind) {
        if (kind == InputKind::kKey || kind == InputKind::kKeyRelease) return 0;
        return kind == InputKind::kWheel ? 2 : 1;
    }
    void ShowPage(uint32_t began) {
        ++page_;
        page_began.push_back(began);
        page_shown.push_back(++g_clock);
        seen.clear();
        heard.clear();
        // The rule of the document that goes.
        caught_ = caught_handed_ = releases_ = 0;
        announced_.clear();
        keys_seen_ = last_down_ = doubt_ = false;
    }
    // The engine takes the event: it goes to the web process once the one before it in its queue
    // was acknowledged. A view without a web process drops it. An event without a time of its own
    // gets the engine's time of taking it.
    void Give(UserInput input) {
        if (!alive_) return;
        if (!input.time) input.time = g_clock;
        const int q = QueueOf(input.kind);
        const bool own = engine_key && input.kind == InputKind::kKey;
        Queue(q, input);
        if (own) {
            engine_key = false;
            // A press only, with no check before it.
            UserInput key = input;
            key.keyval = 0;
            key.event = std::make_shared<int>(0);
            Queue(q, key);
        }
    }
    void Queue(int q, const UserInput& input) {
        if (out_[q])
            queued_[q].push_back(input);
        else
            Send(q, input);
    }
    void Send(int q, const UserInput& input) {
        out_[q] = true;
        inbox_.push_back({Message::kEvent, input, 0, false, false});
    }
    void Acknowledge(int q) {
        out_[q] = false;
        if (queued_[q].empty()) return;
        UserInput next = queued_[q].front();
        queued_[q].pop_front();
        Send(q, next);
    }
    void Step() {
        Message m = inbox_.front();
        inbox_.pop_front();
        switch (m.type) {
            case Message::kCheck:
                ++checks;
                if (m.input.kind == InputKind::kKey) announced_.push_back(keys_seen_ ? m.ticket : 0);
                break;
            case Message::kAsk:
                if (m.rendering) {
                    after_rendering_.push_back(m.ticket);
                } else {
                    replies_.push_back({m.ticket, true, caught_, caught_handed_});
                    if (m.take) {
                        caught_ = caught_handed_ = releases_ = 0;
                        announced_.clear();
                    }
                }
                break;
            case Message::kEvent:
                Deliver(m.input);
                if (m.input.kind == InputKind::kMove || m.input.kind == InputKind::kCrossing)
                    deferred_.push_back(QueueOf(m.input.kind));
                else
                    Acknowledge(QueueOf(m.input.kind));
                break;
        }
    }
    void Deliver(const UserInput& input) {
        const bool key = input.kind == InputKind::kKey || input.kind == InputKind::kKeyRelease;
        // The rule takes a key press for the view's once a check came for it and the releases
        // handed before it.
        handed_ = true;
        if (key) {
            keys_seen_ = true;
            const bool after_press = last_down_;
            last_down_ = input.kind == InputKind::kKey;
            if (input.kind == InputKind::kKeyRelease) {
                ++releases_;
                doubt_ = false;
            } else if (!announced_.empty() && releases_ >= announced_.front()) {
                // With no release before it, the press may be the engine's behind the one before:
                // the next is taken for the view's too.
                doubt_ = announced_.front() == 0 && after_press;
                announced_.pop_front();
                releases_ = 0;
            } else {
                handed_ = doubt_;
                doubt_ = false;
            }
        }
        // The document's rule: a key, press, release or wheel turn made before it began is not for it.
        if (!IsMove(input.kind) && static_cast<int32_t>(input.time - page_began[page_]) < 0) return;
        if (key && !input.keyval) {
            // The engine's own key: the page reads nothing of it. It is stopped in the foreign
            // frame, or behind a key stopped before it, as any.
            if (steal || caught_) {
                steal = false;
                Catch();
            }
            return;
        }
        const size_t before = heard.size();
        DeliverSeen(input);
        if (heard.size() != before) delivered.push_back({IdOf(input), page_});
    }
    void DeliverSeen(const UserInput& input) {
        switch (input.kind) {
            case InputKind::kKey:
                // A key that reaches the foreign frame is stopped there, and every key behind it.
                if (steal || caught_) {
                    steal = false;
                    Catch();
                    return;
                }
                if (steal_first) {
                    --steal_first;
                    Catch();
                    return;
                }
                if (steals && !let_through_) {
                    --steals;
                    Catch();
                    let_through_ = true;
                    return;
                }
                let_through_ = false;
                seen += static_cast<char>(input.keyval);
                heard += static_cast<char>(input.keyval);
                break;
            case InputKind::kKeyRelease:
                if (steal_release || caught_) {
                    steal_release = false;
                    Catch();
                    return;
                }
                released += static_cast<char>(input.keyval);
                heard += static_cast<char>(std::toupper(static_cast<int>(input.keyval)));
                break;
            case InputKind::kPress:
                seen += '[';
                heard += '[';
                break;
            case InputKind::kRelease:
                seen += ']';
                heard += ']';
                break;
            case InputKind::kWheel:
                seen += '~';
                heard += '~';
                break;
            default: break;
        }
    }
    // The web process stops the key event that came: the rule tells whether the view handed it.
    void Catch() {
        ++caught_;
        if (handed_) ++caught_handed_;
    }
    void Render() {
        for (int q : deferred_) Acknowledge(q);
        deferred_.clear();
        for (unsigned ticket : after_rendering_) replies_.push_back({ticket, true, caught_, caught_handed_});
        after_rendering_.clear();
    }
    // The engine's queues and what the web process had not read are gone with it; the answers
    // it owed fail.
    void Forget() {
        for (const Message& m : inbox_)
            if (m.type == Message::kAsk) lost_.push_back(m.ticket);
        for (unsigned ticket : after_rendering_) lost_.push_back(ticket);
        inbox_.clear();
        after_rendering_.clear();
        deferred_.clear();
        for (int q = 0; q < 3; ++q) {
            queued_[q].clear();
            out_[q] = false;
        }
    }

    bool alive_ = true;
    int made_ = 0;
    std::deque<UserInput> queued_[3];
    bool out_[3] = {};
    std::deque<Message> inbox_;
    std::vector<int> deferred_;
    std::vector<unsigned> after_rendering_;
    std::deque<Reply> replies_;
    std::vector<unsigned> lost_;
    unsigned caught_ = 0;         // key events stopped that the view has not taken
    unsigned caught_handed_ = 0;  // those of them it handed
    std::deque<unsigned> announced_;  // checks before key presses whose press has not come
    unsigned releases_ = 0;           // key releases come since the last press taken for the view's
    bool keys_seen_ = false;          // by the document shown
    bool last_down_ = false;          // the last key event that came was a press
    bool doubt_ = false;              // the last press was taken for the view's in doubt
    bool handed_ = true;          // the key event that came is taken for one the view handed
    bool let_through_ = false;
public:
    int page() const { return page_; }
    int made() const { return made_; }

private:
    int page_ = 0;
    uint32_t loading_began_ = 0;  // a new document began in this web process and is not shown yet
};

// A step of a row: the user's input, what happens to the web process, or what must hold.
struct Step {
    enum Kind {
        kType,        // the keys of `text`, each pressed and released
        kClick,       // a press and a release
        kMove,        // the pointer moves
        kCross,       // the pointer enters the view
        kWheel,
        kStop,        // the web process stops (SIGSTOP, or a page busy)
        kContinue,
        kBound,       // the bound the hand-over set runs out
        kBounds,      // it runs out `count` times
        kSteal,       // a foreign frame takes the keyboard after the next check
        kStealRelease,  // it takes it after the next key's press went
        kStealOften,  // it takes it `count` times, after each time once the key after the one it caught went
        kStealFirst,  // it takes it `count` times, each time before the first key that comes
        kKill,        // the web process dies
        kReload,      // a new web process loads the page
        kNavigate,    // the view shows another page
        kBlockRendering,
        kRender,      // rendering updates come again
        kFrame,       // one rendering update while they are blocked
        kSeen,        // the page shown now got `text`, in order
        kReleased,    // the keys whose release it got
        kHeld,        // the hand-over holds this many events
        kRenderingAsks,  // so many messages waited for a rendering update so far
        kLogged,      // the hand-over traced that the web process did not answer in time (`text` "yes"/"no")
        kTypeUntimed,  // as kType, keys without a time of their own (the engine's time of taking them counts)
        kHoldAnswers,  // the view's loop takes no answer until let through
        kAnswer,       // it takes `count` of them
        kAnswerAll,    // it takes them all, and holds none back any more
        kBeginLoad,    // the page starts a new document in its web process (a script's location.assign, a reload)
        kLoadStarted,  // the view hears of it
        kCommit,       // the new document is shown
        kLoadFails,    // the load ends without one
        kEngineKey,    // the engine sends a key event of its own after the next key (text an input method composed)
        kHeard,        // the page shown now got `text`: keys, their releases in capitals, "[", "]", "~"
        kRenderingWaitRunsOut,  // the web process's wait for a rendering update runs out
        kTraced,      // the hand-over traced `text`
    } kind;
    std::string text = {};
    size_t count = 0;
};

Step Type(const std::string& text) { return {Step::kType, text}; }
Step Seen(const std::string& text) { return {Step::kSeen, text}; }
Step Released(const std::string& text) { return {Step::kReleased, text}; }
Step Held(size_t n) { return {Step::kHeld, {}, n}; }
Step StealOften(size_t n) { return {Step::kStealOften, {}, n}; }
Step StealFirst(size_t n) { return {Step::kStealFirst, {}, n}; }
Step Bounds(size_t n) { return {Step::kBounds, {}, n}; }
Step RenderingAsks(size_t n) { return {Step::kRenderingAsks, {}, n}; }
Step Logged(bool yes) { return {Step::kLogged, yes ? "yes" : "no"}; }
Step TypeUntimed(const std::string& text) { return {Step::kTypeUntimed, text}; }
Step Answer(size_t n) { return {Step::kAnswer, {}, n}; }
Step Heard(const std::string& text) { return {Step::kHeard, text}; }
const Step kClick{Step::kClick}, kMove{Step::kMove}, kCross{Step::kCross}, kWheel{Step::kWheel}, kStop{Step::kStop},
    kContinue{Step::kContinue}, kBound{Step::kBound}, kSteal{Step::kSteal}, kStealRelease{Step::kStealRelease}, kKill{Step::kKill},
    kReload{Step::kReload}, kNavigate{Step::kNavigate}, kBlockRendering{Step::kBlockRendering},
    kRender{Step::kRender}, kFrame{Step::kFrame}, kHoldAnswers{Step::kHoldAnswers}, kAnswerAll{Step::kAnswerAll},
    kBeginLoad{Step::kBeginLoad}, kLoadStarted{Step::kLoadStarted}, kCommit{Step::kCommit},
    kLoadFails{Step::kLoadFails},
    kEngineKey{Step::kEngineKey}, kRenderingWaitRunsOut{Step::kRenderingWaitRunsOut};
Step Traced(const std::string& text) { return {Step::kTraced, text}; }

UserInput Input(InputKind kind, uint32_t keyval = 0) {
    UserInput input;
    input.kind = kind;
    input.keyval = keyval;
    input.time = ++g_clock;
    input.code = keyval;
    return input;
}

UserInput Untimed(UserInput input) {
    input.time = 0;
    return input;
}

// One step on `engine`; false for a step that asserts.
bool Apply(Engine& engine, const Step& s) {
    switch (s.kind) {
        case Step::kType:
            for (char c : s.text) {
                engine.User(Input(InputKind::kKey, static_cast<unsigned char>(c)));
                engine.User(Input(InputKind::kKeyRelease, static_cast<unsigned char>(c)));
            }
            return true;
        case Step::kTypeUntimed:
            for (char c : s.text) {
                engine.User(Untimed(Input(InputKind::kKey, static_cast<unsigned char>(c))));
                engine.User(Untimed(Input(InputKind::kKeyRelease, static_cast<unsigned char>(c))));
            }
            return true;
        case Step::kHoldAnswers: engine.hold_answers = true; return true;
        case Step::kAnswer: engine.Answer(s.count); return true;
        case Step::kAnswerAll:
            engine.hold_answers = false;
            engine.Pump();
            return true;
        case Step::kBeginLoad: engine.BeginLoad(); return true;
        case Step::kLoadStarted: engine.LoadStarted(); return true;
        case Step::kCommit: engine.Commit(); return true;
        case Step::kLoadFails: engine.LoadFails(); return true;
        case Step::kEngineKey: engine.engine_key = true; return true;
        case Step::kClick:
            engine.User(Input(InputKind::kPress));
            engine.User(Input(InputKind::kRelease));
            return true;
        case Step::kMove: engine.User(Input(InputKind::kMove)); return true;
        case Step::kCross: engine.User(Input(InputKind::kCrossing)); return true;
        case Step::kWheel: engine.User(Input(InputKind::kWheel)); return true;
        case Step::kStop: engine.stopped = true; return true;
        case Step::kContinue:
            engine.stopped = false;
            engine.Pump();
            return true;
        case Step::kBound: engine.BoundRunsOut(); return true;
        case Step::kBounds:
            for (size_t n = 0; n < s.count; ++n) engine.BoundRunsOut();
            return true;
        case Step::kSteal: engine.steal = true; return true;
        case Step::kStealRelease: engine.steal_release = true; return true;
        case Step::kStealOften: engine.steals = static_cast<unsigned>(s.count); return true;
        case Step::kStealFirst: engine.steal_first = static_cast<unsigned>(s.count); return true;
        case Step::kKill: engine.Kill(); return true;
        case Step::kReload: engine.Reload(); return true;
        case Step::kNavigate: engine.Navigate(); return true;
        case Step::kBlockRendering: engine.rendering_blocked = true; return true;
        case Step::kFrame: engine.Frame(); return true;
        case Step::kRender:
            engine.rendering_blocked = false;
            engine.Pump();
            return true;
        case Step::kRenderingWaitRunsOut: engine.RenderingWaitRunsOut(); return true;
        default: return false;
    }
}

void Run(const std::vector<Step>& steps) {
    platform::ScopedTraceCapture trace;
    Engine engine;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        if (Apply(engine, s)) continue;
        switch (s.kind) {
            case Step::kSeen: EXPECT_EQ(engine.seen, s.text); break;
            case Step::kHeard: EXPECT_EQ(engine.heard, s.text); break;
            case Step::kReleased: EXPECT_EQ(engine.released, s.text); break;
            case Step::kHeld: EXPECT_EQ(engine.hand_over.held(), s.count); break;
            case Step::kRenderingAsks: EXPECT_EQ(engine.rendering_asks, s.count); break;
            case Step::kLogged:
                EXPECT_EQ(trace.text().find("did not answer about the user's input in time") != std::string::npos,
                          s.text == "yes")
                    << trace.text();
                break;
            case Step::kTraced: EXPECT_NE(trace.text().find(s.text), std::string::npos) << trace.text(); break;
            default: break;
        }
    }
}

struct Row {
    const char* what;
    std::vector<Step> steps;
};

void RunRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Run(row.steps);
    }
}

TEST(HandOver, KeysAndPressesReachThePageInTheOrderMade) {
    RunRows({
        {"an idle page gets each event as it comes", {Type("ab"), kClick, Type("c"), Seen("ab[]c"), Held(0)}},
        {"a stalled web process: everything waits, then comes in order",
         {kStop, Type("abc"), kClick, Type("d"), Seen(""), kContinue, Seen("abc[]d"), Held(0)}},
        {"the bound lets keys go on behind keys, never a press before them",
         {kStop, Type("abc"), kClick, Type("d"), kBound, kBound, kBound, kBound, kContinue, Seen("abc[]d")}},
        {"the bound lets a press go on behind presses, never a key before them",
         {kStop, kClick, Type("ab"), kClick, kBound, kBound, kBound, kContinue, Seen("[]ab[]")}},
    });
}

TEST(HandOver, KeysStoppedInAForeignFrameGoAgainInOrder) {
    RunRows({
        {"a key caught after the check, and those typed behind it",
         {Type("ab"), kSteal, Type("cde"), Seen("abcde"), Held(0)}},
        {"a release caught after its press went goes again, and those behind it",
         {Type("a"), kStealRelease, Type("b"), Type("c"), Seen("abc"), Released("abc"), Held(0)}},
        {"keys caught with their releases go again with them, in order",
         {kStop, Type("ab"), kSteal, Type("cd"), kContinue, Seen("abcd"), Released("abcd")}},
        {"a press waits until the keys before it are known not stopped",
         {kStop, Type("ab"), kSteal, Type("c"), kClick, Type("d"), kContinue, Seen("abc[]d")}},
        {"a frame that catches another key each time: each goes again until it comes",
         {StealOften(11), kStop, Type("abcdefghijkl"), Bounds(24), kContinue, Seen("abcdefghijkl"), Held(0)}},
        {"a key caught again and again is not dropped, nor the key stopped behind it each time",
         {Type("ab"), kStop, Type("xy"), Bounds(4), StealFirst(9), kContinue, Seen("abxy"), Held(0), Type("e"),
          Seen("abxye")}},
        {"a frame that wins the race with the check many times in a row keeps no key, nor its release",
         {StealFirst(40), Type("ab"), Seen("ab"), Released("ab"), Held(0), Type("c"), Seen("abc")}},
        {"caught while the web process stalled past the bound",
         {kStop, kSteal, Type("abc"), kBound, kBound, kBound, kContinue, Seen("abc"), Type("d"), Seen("abcd")}},
    });
}

TEST(HandOver, InputHeldForAPageThatIsGoneIsDropped) {
    RunRows({
        {"the web process killed while it was stopped, keys and a click held",
         {kStop, Type("ab"), kClick, kBound, Type("c"), kKill, kReload, Seen(""), Held(0), Type("x"), Seen("x")}},
        {"the web process killed while a page was busy, nothing past the bound",
         {kStop, Type("a"), kClick, kKill, kReload, Seen(""), Held(0), kClick, Type("y"), Seen("[]y")}},
        {"keys caught in a frame do not go again into the new page",
         {kStop, kSteal, Type("abc"), kKill, kReload, Seen(""), Type("z"), Seen("z")}},
        {"the view shows another page while input waits for the old one",
         {kStop, Type("ab"), kClick, kNavigate, Seen(""), Held(0), Type("q"), Seen("q")}},
    });
}

TEST(HandOver, TheWheelKeepsItsPlaceAmongPressesAndKeys) {
    RunRows({
        {"a wheel turned after a click while the web process is stopped",
         {kStop, kClick, kWheel, kContinue, Seen("[]~")}},
        {"after the bound ran out the wheel still waits for the click",
         {kStop, kClick, kWheel, kBound, kBound, kBound, kContinue, Seen("[]~")}},
        {"keys, wheel, click", {kStop, Type("a"), kWheel, kClick, Type("b"), kContinue, Seen("a~[]b")}},
    });
}

TEST(HandOver, OrderCostsNoRenderingUpdateTheEngineDoesNotWaitFor) {
    RunRows({
        {"pointer moves go on as fast as the engine sends them, one each rendering update",
         {kBlockRendering, kMove, kMove, kMove, kMove, Held(1), kFrame, Held(0), RenderingAsks(2)}},
        {"keys do not wait for a move", {kBlockRendering, kMove, Type("ab"), Seen("ab"), Held(0)}},
        {"a key after a click needs no rendering update",
         {kBlockRendering, kClick, Type("a"), Seen("[]a"), Held(0), RenderingAsks(0)}},
        {"a press behind a move waits for the update the engine waits for, and the key behind it too",
         {kBlockRendering, kMove, kClick, Type("a"), Seen(""), kRender, Seen("[]a"), RenderingAsks(1)}},
        {"moves one after another: the press waits until the engine has sent them all",
         {kBlockRendering, kMove, kMove, kMove, kClick, Type("a"), kFrame, Seen(""), kFrame, Seen("[]a")}},
        {"a move after keys and a click", {Type("a"), kClick, kMove, Type("b"), Seen("a[]b"), Held(0)}},
    });
}

// The engine draws a page it has just shown, still loading, only once it has enough to show or
// its load ends: a move handed to it before would hold a click behind it until then.
TEST(HandOver, AClickOnAPageNotDrawnYetReachesItBeforeTheKeysAfterIt) {
    RunRows({
        {"the pointer enters and moves, a click and a key: the rendering wait runs out",
         {kNavigate, kBlockRendering, kCross, kMove, kClick, Type("a"), Seen("[]a"), kRenderingWaitRunsOut,
          Seen("[]a"), Held(0), Traced("no rendering update since it was shown")}},
        // The move before the click is not handed after it once the page is drawn.
        {"a click while the page is asked whether it is drawn",
         {kNavigate, kBlockRendering, kMove, kClick, Type("a"), Seen("[]a"), kRender, Seen("[]a"), Held(0),
          RenderingAsks(1)}},
        // The move set aside goes once the page is drawn, and waits for its rendering update.
        {"once the page is drawn its moves go to the engine again, and a press waits behind them",
         {kNavigate, kBlockRendering, kMove, kRenderingWaitRunsOut, kRender, kMove, kBlockRendering, kMove, kClick,
          Seen(""), kRender, Seen("[]"), Held(0), RenderingAsks(4)}},
        {"a move after which the page had no rendering update: the next moves wait for one",
         {kBlockRendering, kMove, kRenderingWaitRunsOut, kMove, kMove, Held(0), RenderingAsks(2),
          Traced("no rendering update after a pointer move")}},
    });
}

TEST(HandOver, TheBoundIsLoggedOnlyWhenTheUsersInputWaits) {
    RunRows({
        {"the pointer entering the view as it is shown, the web process not up yet",
         {kStop, kCross, kMove, kMove, kBound, Logged(false), kContinue, Logged(false)}},
        {"keys held for a stalled web process", {kStop, Type("ab"), kBound, Logged(true), kContinue, Seen("ab")}},
    });
}


TEST(HandOver, APageThatReplacesOursGetsNoneOfTheInputMadeForIt) {
    RunRows({
        {"our page busy, then it loads another of our pages in its web process: nothing held goes on once the load"
         " started, not even with a time the engine gives it",
         {kStop, TypeUntimed("abc"), kHoldAnswers, kContinue, kBeginLoad, kLoadStarted, kStop, Answer(1), kCommit,
          kContinue, kAnswerAll, Heard(""), Held(0), Type("d"), Heard("dD")}},
        {"a key with the engine before the new document began is stopped by its rule",
         {kStop, Type("abc"), Bounds(3), kBeginLoad, kLoadStarted, kCommit, kContinue, Heard(""), Held(0), Type("d"),
          Heard("dD")}},
        {"a load that shows no page: what waited goes on to the page that stays, in order",
         {kStop, Type("ab"), kClick, kHoldAnswers, kContinue, kBeginLoad, kLoadStarted, kAnswerAll, Heard("a"),
          Held(5), kLoadFails, Heard("aAbB[]"), Held(0)}},
        {"input made while the new page loads, nothing held: it goes on as it would without us",
         {kBeginLoad, kLoadStarted, Type("a"), kCommit, Type("b"), Heard("bB"), Held(0)}},
    });
}

TEST(HandOver, AKeyGoingAgainWasNeverDelivered) {
    RunRows({
        {"text an input method composed beside a frame that takes the keyboard: nothing comes twice",
         {Type("u"), kSteal, kEngineKey, Type("ab"), Seen("uab"), Heard("uUaAbB"), Held(0)}},
        {"the same while the answers come late",
         {Type("u"), kHoldAnswers, kSteal, kEngineKey, Type("ab"), Answer(1), Type("c"), kAnswerAll, Seen("uabc"),
          Heard("uUaAbBcC"), Held(0)}},
        {"a release caught behind its key, the answers late, the engine's own key among those stopped after it:"
         " only the view's keys stopped go again",
         {kHoldAnswers, Type("f"), kStealRelease, kEngineKey, kBound, Type("w"), kBound, kAnswerAll, Heard("fFwW"),
          Held(0)}},
        {"keys handed past the bound while the web process stalled, the engine's own key behind the first, a release"
         " caught: the view's keys caught go again, none lost",
         {kEngineKey, kStop, Type("a"), Bounds(3), Type("bc"), Bounds(3), kStealRelease, kContinue, Heard("aAbBcC"),
          Held(0)}},
        {"the engine's own key behind a key a new page drops, with no release between it and the next: that one is"
         " caught and goes again",
         {kBeginLoad, kLoadStarted, kEngineKey, kStop, Type("w"), kBeginLoad, kLoadStarted, kCommit, Type("q"),
          StealFirst(3), kContinue, Heard("qQ"), Held(0)}},
    });
}


// The answers held back, input comes in the gaps between them that a real engine leaves.
TEST(HandOver, EachRuleHoldsWhileTheAnswersComeLate) {
    RunRows({
        {"nothing goes before a key stopped on its way that has not gone again yet",
         {kHoldAnswers, kSteal, Type("j"), Answer(2), Type("o"), kAnswerAll, Heard("jJoO"), Held(0)}},
        {"the wheel keeps its own line: a key release stopped on its way goes again before it",
         {kHoldAnswers, kStealRelease, Type("k"), kWheel, kAnswerAll, Heard("kK~"), Held(0)}},
        {"a key release stopped after its press came, the answers at once: it goes again",
         {kStealRelease, Type("h"), Heard("hH"), Held(0)}},
        {"a press waits until the keys before it are known not stopped, though all handed was read",
         {kHoldAnswers, Type("j"), kClick, kStealRelease, Answer(3), kAnswerAll, Heard("jJ[]"), Held(0)}},
    });
}

// Random mixes of everything the table knows, each judged by what a document may get: every event
// at most once, in the order made, never in a document that began after it was made; nothing held
// once all is answered; and each event made after the page now shown was shown reaches it.
// The user stops; the web process runs, renders and answers, and a load under way ends (the new
// document shown with `commit`). Then what the documents got is judged.
void SettleAndJudge(Engine& engine, bool heard_load, bool commit, std::string* log) {
    engine.steal = engine.steal_release = engine.engine_key = false;
    engine.steals = 0;
    if (!engine.alive()) engine.Reload();
    if (engine.loading()) {
        if (!heard_load) engine.LoadStarted();
        if (commit) engine.Commit(); else engine.LoadFails();
    }
    engine.stopped = engine.rendering_blocked = engine.hold_answers = false;
    engine.Pump();
    for (int round = 0; round < 100 && (engine.hand_over.held() || engine.answers_held()); ++round) {
        engine.BoundRunsOut();
        engine.Frame();
    }
    EXPECT_EQ(engine.hand_over.held(), 0u);
    std::vector<int> times(engine.made_at.size());
    int last_page = -1, last_id = 0;
    for (const Engine::Delivered& d : engine.delivered) {
        EXPECT_EQ(++times[d.id], 1) << "event " << d.id << " delivered again";
        EXPECT_GE(static_cast<int32_t>(engine.made_at[d.id] - engine.page_began[d.page]), 0)
            << "event " << d.id << " reached a document that began after it was made";
        if (d.page == last_page) {
            EXPECT_GT(d.id, last_id) << "event " << d.id << " overtook event " << last_id;
        }
        last_page = d.page;
        last_id = d.id;
    }
    const uint32_t shown = engine.page_shown[engine.page()];
    for (int id = 1; id <= engine.made(); ++id) {
        const InputKind kind = engine.made_kind[id];
        if (kind == InputKind::kMove || kind == InputKind::kCrossing) continue;
        if (static_cast<int32_t>(engine.made_at[id] - shown) > 0) {
            EXPECT_EQ(times[id], 1) << "event " << id << " made for the page shown never reached it";
        }
    }
    if (!log) return;
    *log += "| made:";
    for (int id = 1; id <= engine.made(); ++id)
        *log += " " + std::to_string(id) + ":" + std::to_string(static_cast<int>(engine.made_kind[id]));
    *log += " | delivered:";
    for (const Engine::Delivered& d : engine.delivered)
        *log += " " + std::to_string(d.id) + "@" + std::to_string(d.page);
}

// With `log`, the steps and what came of them, for a failure's message.
void RunMix(uint32_t seed, std::string* log = nullptr) {
    std::mt19937 random(seed);
    const auto below = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    Engine engine;
    bool heard_load = false;
    char letter = 'a';
    const auto next_letter = [&] {
        const std::string text(1, letter);
        letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1);
        return text;
    };
    const Step kinds[] = {kClick, kWheel, kMove, kCross, kStop, kContinue, kBound, kSteal, kStealRelease,
                          kBlockRendering, kRender, kFrame, kHoldAnswers, kAnswerAll, kEngineKey};
    for (unsigned n = 0, steps = 20 + below(40); n < steps; ++n) {
        const unsigned pick = below(40);
        Step step{Step::kType, next_letter()};
        if (pick < 10) {
            // a key, typed
        } else if (pick < 12) {
            step = TypeUntimed(step.text);
        } else if (pick < 16) {
            step = Answer(1 + below(3));
        } else if (pick < 18) {
            step = StealFirst(1 + below(3));
        } else if (pick < 19) {
            step = engine.alive() ? kKill : kReload;
        } else if (pick < 20) {
            step = kNavigate;
            heard_load = false;
        } else if (pick < 23) {
            // The view hears at once that a load began: a key made before it that the engine takes
            // only then has no time of its own to tell the new document's rule (the rows try that gap).
            if (!engine.loading()) {
                Apply(engine, kBeginLoad);
                step = kLoadStarted;
                heard_load = true;
            } else {
                step = below(3) ? kCommit : kLoadFails;
            }
        } else {
            step = kinds[below(sizeof kinds / sizeof kinds[0])];
        }
        if ((step.kind == Step::kKill || step.kind == Step::kReload) && engine.loading()) heard_load = false;
        if ((step.kind == Step::kCommit || step.kind == Step::kLoadFails) && !heard_load) continue;
        if (log)
            *log += std::to_string(step.kind) + (step.text.empty() ? "" : ":" + step.text) +
                    (step.count ? "x" + std::to_string(step.count) : "") + " ";
        Apply(engine, step);
    }
    SettleAndJudge(engine, heard_load, below(2) != 0, log);
}

TEST(HandOver, RandomMixesKeepEveryRule) {
    platform::ScopedTraceCapture trace;
    const auto parts = [] {
        return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    };
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        const int before = parts();
        RunMix(seed);
        if (parts() != before) {
            std::string log;
            RunMix(seed, &log);
            ADD_FAILURE() << "seed " << seed << " (steps by kind): " << log;
            break;
        }
    }
}

}  // namespace

namespace {

using vux_comp::GivenKeys;

// A key reaching the view: the engine hands back each key the page left unhandled, and lets the
// next key that reaches the view go on unseen as that one. A fresh key it let go so (the one it
// handed back was dropped while its window was hidden) is given to it again.
constexpr int kKeyPress = 8, kKeyRelease = 9;  // as GDK numbers them

TEST(HandOver, AKeyTheEngineHandsBackIsToldFromAFreshOne) {
    struct Seen {
        GivenKeys::Key key;
        bool handed_back;
        bool forget_first = false;  // it goes to the engine again
    };
    const auto key = [](uint32_t time, char c, int type = kKeyPress) {
        return GivenKeys::Key{type, time, 0, static_cast<uint32_t>(c), static_cast<uint16_t>(c)};
    };
    const struct {
        const char* what;
        std::vector<Seen> seen;
    } rows[] = {
        {"a key given, then handed back", {{key(10, 'a'), false}, {key(10, 'a'), true}}},
        {"the first key after a show, the one handed back before the hide dropped on the way",
         {{key(10, 'a'), false}, {key(20, 'b'), false}, {key(30, 'c'), false}, {key(30, 'c', kKeyRelease), false}}},
        {"a key older than the newest given was handed back", {{key(10, 'a'), false}, {key(20, 'b'), false},
                                                              {key(15, 'x'), true}}},
        {"a key going again is fresh", {{key(10, 'a'), false}, {key(10, 'a'), false, true}, {key(10, 'a'), true}}},
        {"a key going again after newer keys were given is fresh, and handed back after that",
         {{key(10, 'a'), false}, {key(20, 'b'), false}, {key(10, 'a'), false, true}, {key(10, 'a'), true}}},
        {"keys typed within one millisecond",
         {{key(10, 'a'), false}, {key(10, 'b'), false}, {key(10, 'a'), true}, {key(10, 'b'), true}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        GivenKeys given;
        for (size_t i = 0; i < row.seen.size(); ++i) {
            if (row.seen[i].forget_first) given.Forget(row.seen[i].key);
            EXPECT_EQ(given.HandedBack(row.seen[i].key), row.seen[i].handed_back) << "key " << i;
        }
    }
}

}  // namespace
