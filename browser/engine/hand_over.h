#pragma once
// The hand-over of the user's input from a view to its engine. The engine keeps keys in one queue,
// mouse events in another and the wheel in a third, each sent to the web process once it has
// handled the one before: a press could overtake keys a busy web process had not got yet, and a
// key a press. So the view hands the engine one event at a time, the next once the web process
// has read a message sent right after it (it reads in order); events that come meanwhile wait
// here, in the order made. Just before each key or press the web process takes the keyboard from
// a foreign document the user did not press, and keys it stopped on their way to one go again.
// No GTK or WebKit here: the view adapts the seam below to its engine. Thread 0 only.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

namespace vux_comp {

enum class InputKind {
    kKey,         // a key press
    kKeyRelease,
    kPress,       // a button press or a touch's start
    kRelease,     // a button release or a touch's end
    kMove,        // a pointer move
    kCrossing,    // the pointer entering or leaving, or a touch's move
    kWheel,
};

struct UserInput {
    InputKind kind = InputKind::kKey;
    bool tab = false;       // a Tab key: moves the focus, lends no gesture
    bool repeated = false;  // the press GDK adds after the press of a double or triple click
    double x = 0, y = 0;    // of a press, in the view
    // Tells a key press from another (the same key typed again is another).
    uint32_t time = 0, code = 0, keyval = 0, state = 0;
    // The engine's own copy of the event, given back with the seam's Hand.
    std::shared_ptr<void> event;
};

// What the hand-over asks of the engine and its web process.
class HandOverEngine {
public:
    virtual ~HandOverEngine() = default;
    // The web process takes the keyboard from a foreign document before this key or press (and
    // tells by it the key presses the view handed from those the engine makes of its own, for
    // composed text, right behind the view's press that made them): `releases`, the key releases
    // handed since the last key press, come before this one.
    virtual void Check(const UserInput& input, unsigned releases) = 0;
    // Gives the engine `input`, held before; `again`: a key it stopped once, to go as a fresh one.
    virtual void Hand(const UserInput& input, bool again) = 0;
    // A message to the web process that it answers once it has read all input sent before it
    // (with `rendering`, once the page's next rendering update is over: the engine acknowledges a
    // pointer move only then, and holds the mouse events behind it until it has; the answer tells
    // whether the update came). `take`: the web process forgets the keys it stopped, which the view
    // takes. HandOver::Answered gets the answer with `ticket`, or the failure to send or answer it.
    virtual void Ask(unsigned ticket, bool rendering, bool take) = 0;
    // A press is held: the view takes the keyboard, so that keys typed after it wait behind it.
    virtual void TakeKeyboard() = 0;
    // HandOver::BoundRanOut once `ms` have passed (a timer set before is dropped); 0 drops it.
    virtual void SetBound(unsigned ms) = 0;
};

// The keys the view gave the engine, to tell a key that the engine hands back (one the page left
// unhandled, on its way to the widgets around the view) from a fresh one: a key handed back is one
// given before, one of those kept or older than the newest given (the server sends keys in the
// order of their times, and keys held back are given in that order too), unless it goes to the
// engine again (Forget): it is fresh once more, however old. Keys typed within the same
// millisecond look alike, so a key found stays kept for the others.
class GivenKeys {
public:
    struct Key {
        int type;
        uint32_t time;
        uint32_t state;
        uint32_t keyval;
        uint16_t code;
        bool operator==(const Key&) const = default;
    };
    // `key` reaches the view: is it one the engine handed back? A fresh one is kept.
    bool HandedBack(const Key& key);
    // `key`, given before, goes to the engine again as a fresh key.
    void Forget(const Key& key);

private:
    std::deque<Key> given_;  // the last of them
    std::deque<Key> again_;  // given before, going to the engine again: fresh once more, whatever their time
    uint32_t newest_ = 0;    // the time of the newest
};

class HandOver {
public:
    explicit HandOver(HandOverEngine& engine) : engine_(engine) {}
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;

    enum class Decision { kHandNow, kHeld };
    // The user's input for the view: with kHandNow the view gives it to the engine at once (the
    // check and the message after it have gone), else it waits here.
    Decision Offer(UserInput input);
    // The answer to Ask (`replied` false: it failed), the key events the web process stopped and
    // how many of them the view handed (the engine sends keys of its own too, for composed text);
    // `rendered` false: the rendering update asked for did not come.
    void Answered(unsigned ticket, bool replied, unsigned caught, unsigned caught_handed, bool rendered = true);
    void BoundRanOut();
    // The web process is gone, or the view shows a new page: what waits is not for it.
    void WebProcessGone();
    void NewPage();
    // The main frame starts loading a new page: what waits goes to no page until it is shown
    // (NewPage) or the load ends without showing one (LoadEnded).
    void NewPageLoading();
    void LoadEnded();

    size_t held() const { return queue_.size(); }

private:
    enum class Queue { kKeys, kMouse, kWheel };
    static Queue QueueOf(InputKind kind);
    bool MayHand(const UserInput& input) const;
    void Hold(UserInput input);
    void SetAside(UserInput input);
    void Handing(const UserInput& input);
    void Sent(const UserInput& input);
    unsigned NextTicket();
    void AskWebProcess(bool trailing = false);
    void AskIfDue();
    void Replay();
    void HandKeysAgain(unsigned count);
    void Drop();

    HandOverEngine& engine_;
    std::deque<UserInput> queue_;
    unsigned tickets_ = 0;
    unsigned asked_ = 0;              // the ticket of the message out after the input handed
    unsigned rendering_asked_ = 0;    // that of the message out for the rendering update after a move
    bool asking_ = false;             // a message after the input handed is on its way to the web process
    unsigned unconfirmed_ = 0;        // at most this many events handed may still be short of the web process
    Queue unconfirmed_queue_ = Queue::kKeys;  // the engine's queue they are in
    unsigned unconfirmed_at_ask_ = 0;
    unsigned handed_since_ask_ = 0;
    bool bound_ran_out_ = false;      // for the event handed last
    std::deque<UserInput> handed_keys_;  // the key events handed lately not known to have come, the newest last
    std::deque<uint64_t> handed_at_;     // the number of each among all events handed
    uint64_t handed_ = 0;                // events handed
    uint64_t handed_at_ask_ = 0;         // those handed when the message out left
    std::deque<UserInput> going_again_;  // those waiting first in line to go again
    unsigned releases_ = 0;           // key releases handed since the last key press
    bool keys_unsettled_ = false;     // a key event was handed that no answer to a trailing message covers
    bool settling_ = false;           // the message out is a trailing one, and no key press followed it
    bool caught_waiting_ = false;     // the web process stopped keys: the view takes them once all handed is read
    bool taking_ = false;             // the message out takes them
    bool moved_ = false;              // a pointer move was handed that no rendering update is known to follow
    bool gone_ = false;               // the web process is gone, and no new page is shown
    bool loading_ = false;            // a new page is loading in the main frame
    bool drawn_ = true;               // the page shown is known to have rendering updates (none shown yet: as if)
    unsigned drawn_asked_ = 0;        // the ticket of the message out to learn whether it has
    std::optional<UserInput> aside_;  // the last pointer move for a page not known drawn
};

}  // namespace vux_comp
