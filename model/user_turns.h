#pragma once
// UserTurn: one place in the single order in which switches of the current user, sign-outs and
// moves of the data folder take effect. The place is taken where the page's call arrives (the UI
// thread, in the order the page sent its calls); the work runs on its own loop once every earlier
// turn has ended.
//
//   std::shared_ptr<UserTurn> turn = take_user_turn();   // where the call arrives
//   ...                                                  // later, on a worker
//   turn->wait();
//   do_the_switch();
//   turn->end();
//
// A turn let go without having run ends all the same, so a call that never runs (its loop
// stopped, its message dropped) holds nobody up. Thread: any.
//
// The page's other calls keep their place beside the switches, sign-outs and moves
// (post_in_page_order, where the call arrives): a call sent after a switch, a sign-out or a move
// runs once it has taken effect, and a switch, sign-out or move takes effect only once every call
// sent before it has run, so each call acts for the user and the folder in effect when the page
// sent it, whichever loop runs it and whichever loop runs first. After a sign-out that user is the
// signed-out user "-100" (no user when its stores could not be built).
//
//   post_in_page_order(lane, [proxy](Closure c) { return proxy->PostTask(std::move(c)); }, work);
//
// Calls of one lane (one loop) run one at a time in the order they were sent. A turn that waits
// for a call nobody has started yet runs it itself, so a loop held by a turn that waits for
// another holds nobody up.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

class UserTurn {
public:
    explicit UserTurn(uint64_t number) : number_(number) {}
    ~UserTurn();
    UserTurn(const UserTurn&) = delete;
    UserTurn& operator=(const UserTurn&) = delete;

    // Returns once every earlier turn has ended and every page call sent before it has run.
    void wait();
    // Lets the next turn go; later calls do nothing.
    void end();
    // Runs once when the turn ends, before the next one may run. Set before the turn is shared.
    void on_end(std::function<void()> done) { on_end_ = std::move(done); }

private:
    const uint64_t number_;
    bool ended_ = false;  // the holder's thread only
    std::function<void()> on_end_;
};

// The next place in the order: a switch, a sign-out or a move.
std::shared_ptr<UserTurn> take_user_turn();

// How many turns are waiting for an earlier one right now.
int user_turns_waiting();

// Hands the page call `work` to its loop through `post` (false when the loop is gone: the call
// is dropped) in its place in the page's order; `lane` names the loop. Call it where the call
// arrives, in the order the page sent its calls.
bool post_in_page_order(int lane, std::function<bool(std::function<void()>)> post, std::function<void()> work);
