#include "model/user_turns.h"

#include <condition_variable>
#include <mutex>
#include <set>

namespace {

struct TurnOrder {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t next = 0;         // the number the next turn gets
    uint64_t serving = 0;      // the turn that may run now
    std::set<uint64_t> ended;  // turns ended before their time came (never run)
    int waiting = 0;
};

TurnOrder& order() {
    static TurnOrder* shared = new TurnOrder;  // outlives the loops that may still end turns
    return *shared;
}

}  // namespace

UserTurn::~UserTurn() { end(); }

void UserTurn::wait() {
    TurnOrder& o = order();
    std::unique_lock<std::mutex> lock(o.mutex);
    if (o.serving == number_) return;
    ++o.waiting;
    o.changed.wait(lock, [&] { return o.serving == number_; });
    --o.waiting;
}

void UserTurn::end() {
    if (ended_) return;
    ended_ = true;
    if (on_end_) on_end_();
    TurnOrder& o = order();
    {
        std::lock_guard<std::mutex> lock(o.mutex);
        o.ended.insert(number_);
        while (!o.ended.empty() && *o.ended.begin() == o.serving) {
            o.ended.erase(o.ended.begin());
            ++o.serving;
        }
    }
    o.changed.notify_all();
}

std::shared_ptr<UserTurn> take_user_turn() {
    TurnOrder& o = order();
    std::lock_guard<std::mutex> lock(o.mutex);
    return std::make_shared<UserTurn>(o.next++);
}

int user_turns_waiting() {
    TurnOrder& o = order();
    std::lock_guard<std::mutex> lock(o.mutex);
    return o.waiting;
}
