#include "browser/engine/hand_over.h"

#include <algorithm>

#include "platform/trace.h"

namespace vux_comp {
namespace {

// A web process that never answers does not keep the user's input for longer than this per event,
// as far as the engine keeps it in order on its own (see MayHand).
constexpr unsigned kInputWaitBoundMs = 3000;

// The key events kept to go again: more than a stalled web process lets through unread.
constexpr size_t kHandedKeysKept = 256;

bool Checked(InputKind kind) { return kind == InputKind::kKey || kind == InputKind::kPress; }

bool IsMove(InputKind kind) { return kind == InputKind::kMove || kind == InputKind::kCrossing; }

// Far more than the keys a stuck web process can leave unanswered while the user types on.
constexpr size_t kKeysKept = 1024;

}  // namespace

bool GivenKeys::HandedBack(const Key& key) {
    // A key going again is fresh once more, however many newer keys were given meanwhile.
    const auto again = std::find(again_.begin(), again_.end(), key);
    const bool fresh = again != again_.end();
    if (fresh) again_.erase(again);
    const bool back = !fresh && (std::find(given_.begin(), given_.end(), key) != given_.end() ||
                                 (!given_.empty() && static_cast<int32_t>(key.time - newest_) < 0));
    if (!back) {
        given_.push_back(key);
        if (given_.size() > kKeysKept) given_.pop_front();
        if (given_.size() == 1 || static_cast<int32_t>(key.time - newest_) > 0) newest_ = key.time;
    }
    return back;
}

void GivenKeys::Forget(const Key& key) {
    auto it = std::find(given_.begin(), given_.end(), key);
    if (it != given_.end()) given_.erase(it);
    again_.push_back(key);
    if (again_.size() > kKeysKept) again_.pop_front();
}

// 0 stands for none.
unsigned HandOver::NextTicket() { return ++tickets_ ? tickets_ : ++tickets_; }

HandOver::Queue HandOver::QueueOf(InputKind kind) {
    switch (kind) {
        case InputKind::kKey:
        case InputKind::kKeyRelease: return Queue::kKeys;
        case InputKind::kWheel: return Queue::kWheel;
        default: return Queue::kMouse;
    }
}

HandOver::Decision HandOver::Offer(UserInput input) {
    // No web process: the engine drops what it gets, and nothing answers.
    if (gone_) return Decision::kHandNow;
    if (IsMove(input.kind) && !drawn_) {
        SetAside(std::move(input));
        return Decision::kHeld;
    }
    // A press, a release or the wheel tells the engine where the pointer is.
    if (QueueOf(input.kind) != Queue::kKeys) aside_.reset();
    if (!queue_.empty() || !MayHand(input)) {
        if (input.kind == InputKind::kPress && !input.repeated) engine_.TakeKeyboard();
        Hold(std::move(input));
        AskIfDue();
        return Decision::kHeld;
    }
    Handing(input);
    return Decision::kHandNow;
}

// Pointer moves that wait are merged, as the engine merges them.
void HandOver::Hold(UserInput input) {
    if (input.kind == InputKind::kMove && !queue_.empty() && queue_.back().kind == InputKind::kMove) {
        queue_.back() = std::move(input);
        return;
    }
    queue_.push_back(std::move(input));
}

// The engine holds the mouse's events behind a pointer move until the page's next rendering
// update, and draws a page that it has just shown, still loading, only once it has enough to show
// or its load ends: a move handed to it then would hold the user's click on a field there until
// the load ends, and the keys typed after the click would overtake it. Until the page is known to
// have rendering updates, its pointer moves are set aside, the last of them handed once it has.
void HandOver::SetAside(UserInput input) {
    aside_ = std::move(input);
    if (drawn_asked_) return;
    drawn_asked_ = NextTicket();
    engine_.Ask(drawn_asked_, true, false);
}

void HandOver::Handing(const UserInput& input) {
    if (Checked(input.kind)) engine_.Check(input, input.kind == InputKind::kKey ? releases_ : 0);
    Sent(input);
}

// Once an event waits for the web process, the next goes when the web process has handled it.
// Once the bound for it ran out, the next goes anyway if it joins the same queue of the engine
// (a key behind keys, a pointer event behind pointer events): the engine keeps those in order. An
// event of the other queue always waits until the web process has all those before it.
bool HandOver::MayHand(const UserInput& input) const {
    // Nothing goes before keys stopped on their way, and a press, a release or the wheel not before
    // the view knows that none of the keys before it was.
    if (caught_waiting_) return false;
    if (keys_unsettled_ && QueueOf(input.kind) != Queue::kKeys && !IsMove(input.kind)) return false;
    // The engine holds the mouse's events behind a pointer move until the page's next rendering
    // update: a key handed behind a button held there would overtake it. One move at a time, as
    // the engine sends them, so that the update that ends the wait for it ends it for all.
    if (moved_ && QueueOf(input.kind) == Queue::kMouse) return false;
    if (unconfirmed_ == 0) return true;
    return bound_ran_out_ && QueueOf(input.kind) == unconfirmed_queue_;
}

void HandOver::Sent(const UserInput& input) {
    ++handed_;
    if (input.kind == InputKind::kKey || input.kind == InputKind::kKeyRelease) {
        // The keys going again are the first handed.
        if (!going_again_.empty()) going_again_.pop_front();
        releases_ = input.kind == InputKind::kKeyRelease ? releases_ + 1 : 0;
        handed_keys_.push_back(input);
        handed_at_.push_back(handed_);
        if (handed_keys_.size() > kHandedKeysKept) {
            handed_keys_.pop_front();
            handed_at_.pop_front();
        }
        keys_unsettled_ = true;
        settling_ = false;
    }
    // Its own message, which leaves before the move: the web process then answers in the very
    // rendering update that ends the engine's wait for the move.
    if (IsMove(input.kind)) {
        moved_ = true;
        rendering_asked_ = NextTicket();
        engine_.Ask(rendering_asked_, true, false);
    }
    unconfirmed_queue_ = QueueOf(input.kind);
    ++unconfirmed_;
    ++handed_since_ask_;
    bound_ran_out_ = false;
    engine_.SetBound(kInputWaitBoundMs);
    if (!asking_) AskWebProcess();
}

// One message at a time. Its answer shows that the web process has handled all the engine had
// sent it when the message left: the first event of the engine's queue at least, as the engine
// sends the next of a queue only once the web process has handled the one before. The message
// leaves before the engine sends the event the view hands with it: a `trailing` one, once the view
// holds nothing unconfirmed, follows all handed, and tells what became of the keys among them.
void HandOver::AskWebProcess(bool trailing) {
    asking_ = true;
    unconfirmed_at_ask_ = unconfirmed_;
    handed_at_ask_ = handed_;
    handed_since_ask_ = 0;
    taking_ = trailing && caught_waiting_;
    settling_ = trailing;
    asked_ = NextTicket();
    engine_.Ask(asked_, false, taking_);
}

// Once all handed is confirmed: what the keys among it became.
void HandOver::AskIfDue() {
    if (!asking_ && !unconfirmed_ && (caught_waiting_ || keys_unsettled_)) AskWebProcess(true);
}

void HandOver::Answered(unsigned ticket, bool replied, unsigned caught, unsigned caught_handed, bool rendered) {
    if (ticket && ticket == drawn_asked_) {
        drawn_asked_ = 0;
        // A web process that cannot answer cannot tell either: its moves go as the engine sends them.
        if (rendered || !replied) {
            drawn_ = true;
            if (aside_) Hold(std::move(*aside_));
        } else {
            platform::Trace("embedded browser: the page has had no rendering update since it was shown; "
                            "the pointer's moves wait for one, its clicks go\n");
        }
        aside_.reset();
        Replay();
        AskIfDue();
        return;
    }
    if (ticket && ticket == rendering_asked_) {
        // The engine has sent what it held behind the move, unless no rendering update came.
        rendering_asked_ = 0;
        moved_ = false;
        if (replied && !rendered) {
            drawn_ = false;
            platform::Trace("embedded browser: the page had no rendering update after a pointer move; "
                            "the engine holds the pointer's events behind it until it has\n");
        }
        Replay();
        AskIfDue();
        return;
    }
    if (!ticket || ticket != asked_ || !asking_) return;
    asking_ = false;
    // The web process had read all that the engine had sent before the message (the events
    // confirmed when it left), and stopped none of it: those keys came, and never go again.
    if (replied && !caught) {
        const uint64_t read = handed_at_ask_ - unconfirmed_at_ask_;
        while (!handed_at_.empty() && handed_at_.front() <= read) {
            handed_at_.pop_front();
            handed_keys_.pop_front();
        }
    }
    if (taking_) {
        taking_ = false;
        caught_waiting_ = false;
        HandKeysAgain(caught_handed);
    } else if (caught) {
        caught_waiting_ = true;
    }
    if (settling_) keys_unsettled_ = false;
    settling_ = false;
    // A web process gone stops nothing any more.
    if (!replied) caught_waiting_ = keys_unsettled_ = false;
    const unsigned handled = replied ? std::min(unconfirmed_at_ask_, 1u) : unconfirmed_at_ask_;
    unconfirmed_ = std::min(unconfirmed_, unconfirmed_at_ask_ - handled + handed_since_ask_);
    if (unconfirmed_) {
        AskWebProcess();
    } else {
        engine_.SetBound(0);
        bound_ran_out_ = false;
    }
    Replay();
    AskIfDue();
}

void HandOver::BoundRanOut() {
    // Only keys, clicks or the wheel held are worth a word (the pointer entering and moving over a
    // view that is shown as its web process starts are none).
    if (std::any_of(queue_.begin(), queue_.end(), [](const UserInput& input) { return !IsMove(input.kind); }))
        platform::Trace("embedded browser: the web process did not answer about the user's input in time\n");
    bound_ran_out_ = true;
    Replay();
    AskIfDue();
}

void HandOver::Replay() {
    // Nothing held goes into a page that replaces the one it was made for.
    if (loading_) return;
    while (!queue_.empty() && MayHand(queue_.front())) {
        UserInput input = std::move(queue_.front());
        queue_.pop_front();
        // GDK follows the press of a double or triple click with one of its own, and the engine
        // takes only that one (it looks for it among the events still to come).
        if (input.kind == InputKind::kPress && !queue_.empty() && queue_.front().repeated) continue;
        const bool again = QueueOf(input.kind) == Queue::kKeys && !going_again_.empty() &&
                           going_again_.front().event == input.event;
        Handing(input);
        engine_.Hand(input, again);
    }
}

// The web process stopped the last `count` key events that reached it (the first on its way to a foreign
// frame, the others behind it to keep their place; a release too, which a button of ours needs
// after its press) and gave the keyboard back: they go again, in order and first of all that
// wait, to the document that has the keyboard now. However often a frame that takes the focus
// back wins the race between the check and a key (a busy machine lets it win many times in a
// row), the key is the user's and is not dropped: each time the check before it gives the
// keyboard back, the frame reads none of it, and a new page or web process ends the wait.
// The engine sends the page key events of its own too (for text an input method composed): it
// stops those as well, but counts apart the ones the view handed, and only those go again, the
// last handed: every key event after the first stopped is stopped, so they are exactly the ones
// that did not come.
void HandOver::HandKeysAgain(unsigned count) {
    // The web process counts afresh from here too.
    releases_ = 0;
    count = std::min<size_t>(count, handed_keys_.size());
    for (; count; --count) {
        UserInput key = std::move(handed_keys_.back());
        handed_keys_.pop_back();
        handed_at_.pop_back();
        queue_.push_front(key);
        going_again_.push_front(std::move(key));
    }
}

void HandOver::WebProcessGone() {
    Drop();
    rendering_asked_ = 0;
    moved_ = false;
    gone_ = true;
}

// A new page in the same web process: the engine may still hold the mouse's events behind a move
// until a rendering update, which the message out for it waits for too.
void HandOver::NewPage() {
    Drop();
    gone_ = false;
    drawn_ = false;
}

// Held input goes neither into the page that comes nor, in the meantime, into the one that goes:
// it was made before the new page began, and is dropped when it is shown. Input made meanwhile
// with nothing held goes on as without a hand-over.
void HandOver::NewPageLoading() { loading_ = true; }

void HandOver::LoadEnded() {
    if (!loading_) return;
    loading_ = false;
    Replay();
    AskIfDue();
}

// The answers still owed are for what goes here: they end nothing any more.
void HandOver::Drop() {
    queue_.clear();
    handed_keys_.clear();
    handed_at_.clear();
    going_again_.clear();
    releases_ = 0;
    asked_ = drawn_asked_ = 0;
    aside_.reset();
    asking_ = taking_ = settling_ = false;
    unconfirmed_ = unconfirmed_at_ask_ = handed_since_ask_ = 0;
    bound_ran_out_ = keys_unsettled_ = caught_waiting_ = loading_ = false;
    engine_.SetBound(0);
}

}  // namespace vux_comp
