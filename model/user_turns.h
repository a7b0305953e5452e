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

    // Returns once every earlier turn has ended.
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

// The next place in the order.
std::shared_ptr<UserTurn> take_user_turn();

// How many turns are waiting for an earlier one right now.
int user_turns_waiting();
