#include "model/user_turns.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "model/model_instance.h"

namespace {

using PostFn = std::function<bool(std::function<void()>)>;

// One page call in the page's order.
struct PageWork {
    uint64_t key = 0;          // the turns numbered from here on were taken after it
    bool has_border = false;   // a turn was taken before it
    uint64_t border = 0;       // the last of them
    int lane = 0;
    std::function<void()> work;
    PostFn post;
    enum class State : uint8_t { kWaiting, kRunning, kDone } state = State::kWaiting;
    bool deferred = false;  // its loop found it could not run yet: a drain of its lane runs it
};
using WorkPtr = std::shared_ptr<PageWork>;

struct TurnOrder {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t next = 0;         // the number the next turn gets
    uint64_t serving = 0;      // the turn that may run now
    std::set<uint64_t> ended;  // turns ended before their time came (never run)
    int waiting = 0;
    // The last turn taken.
    bool has_border = false;
    uint64_t border = 0;
    std::list<WorkPtr> open;  // page calls not yet run, in the order the page sent them
    std::set<int> draining;   // lanes with a drain posted or running
};

TurnOrder& order() {
    static TurnOrder* shared = new TurnOrder;  // outlives the loops that may still end turns
    return *shared;
}

// The rest of this file holds o.mutex unless a function says otherwise.

// No earlier call of its lane is still open: one lane runs its calls one at a time, in order.
bool first_of_lane(const TurnOrder& o, const PageWork& w) {
    for (const WorkPtr& other : o.open) {
        if (other.get() == &w) return true;
        if (other->lane == w.lane) return false;
    }
    return true;
}

// Whether `w` may run now. It then sees the stores installed, also while a later sign-out holds
// them back: a call sent after a switch, sign-out or move waits until it has taken effect, on
// whichever loop, so it finds the user that turn left in effect (the signed-out user "-100", or
// none when its stores could not be built).
bool may_run(const TurnOrder& o, const PageWork& w) {
    if (w.state != PageWork::State::kWaiting || !first_of_lane(o, w)) return false;
    return !(w.has_border && o.serving <= w.border);
}

using Drains = std::vector<std::pair<int, PostFn>>;

// The lanes whose first call was put off and may now run, with no drain on its way.
Drains due_drains(TurnOrder& o) {
    Drains due;
    std::set<int> seen;
    for (const WorkPtr& w : o.open) {
        if (!seen.insert(w->lane).second) continue;
        if (!w->deferred || !may_run(o, *w)) continue;
        if (o.draining.insert(w->lane).second) due.emplace_back(w->lane, w->post);
    }
    return due;
}

// Runs `w` with `lock` let go meanwhile; what it throws ends it (its frame answers for it).
void run_locked(TurnOrder& o, std::unique_lock<std::mutex>& lock, const WorkPtr& w) {
    w->state = PageWork::State::kRunning;
    std::function<void()> work = std::move(w->work);
    lock.unlock();
    {
        ScopedStoreView seen(StoreView::kInstalled);
        try {
            work();
        } catch (...) {
        }
        work = nullptr;
    }
    lock.lock();
    w->state = PageWork::State::kDone;
    o.open.remove(w);
    o.changed.notify_all();
}

// Without the lock.
void start_drains(const Drains& due);

void drain_lane(int lane) {
    TurnOrder& o = order();
    std::unique_lock<std::mutex> lock(o.mutex);
    for (;;) {
        WorkPtr first;
        for (const WorkPtr& w : o.open) {
            if (w->lane == lane) {
                first = w;
                break;
            }
        }
        // One run by a waiting turn posts the next drain when it ends.
        if (!first || !first->deferred || !may_run(o, *first)) break;
        run_locked(o, lock, first);
    }
    o.draining.erase(lane);
}

// The page calls of `lane` put off and not yet run will not run (their loop is gone).
void drop_lane(int lane) {
    TurnOrder& o = order();
    std::vector<WorkPtr> dropped;
    Drains due;
    {
        std::lock_guard<std::mutex> lock(o.mutex);
        o.draining.erase(lane);
        for (auto it = o.open.begin(); it != o.open.end();) {
            if ((*it)->lane == lane && (*it)->deferred && (*it)->state == PageWork::State::kWaiting) {
                (*it)->state = PageWork::State::kDone;
                dropped.push_back(*it);
                it = o.open.erase(it);
            } else {
                ++it;
            }
        }
        due = due_drains(o);
        o.changed.notify_all();
    }
    start_drains(due);
}

// A drain that its loop drops unrun lets the lane's calls go.
struct LaneDrain {
    int lane = 0;
    bool ran = false;
    ~LaneDrain() {
        if (!ran) drop_lane(lane);
    }
};

void start_drains(const Drains& due) {
    for (const auto& [lane, post] : due) {
        auto drain = std::make_shared<LaneDrain>();
        drain->lane = lane;
        post([drain] {
            drain->ran = true;
            drain_lane(drain->lane);
        });
    }
}

// The call's own task on its loop.
void run_from_loop(const WorkPtr& w) {
    TurnOrder& o = order();
    Drains due;
    {
        std::unique_lock<std::mutex> lock(o.mutex);
        if (w->state != PageWork::State::kWaiting) {
            // A waiting turn runs it: the lane's next call waits for its end.
            o.changed.wait(lock, [&] { return w->state == PageWork::State::kDone; });
            return;
        }
        if (!may_run(o, *w)) {
            w->deferred = true;
            return;
        }
        run_locked(o, lock, w);
        due = due_drains(o);
    }
    start_drains(due);
}

// A call whose task its loop drops unrun (the loop is gone) holds nobody up.
void drop_call(const WorkPtr& w) {
    TurnOrder& o = order();
    std::function<void()> work;
    Drains due;
    {
        std::lock_guard<std::mutex> lock(o.mutex);
        if (w->state != PageWork::State::kWaiting || w->deferred) return;
        w->state = PageWork::State::kDone;
        work = std::move(w->work);
        o.open.remove(w);
        due = due_drains(o);
        o.changed.notify_all();
    }
    start_drains(due);
}

struct CallTask {
    WorkPtr work;
    bool ran = false;
    ~CallTask() {
        if (!ran) drop_call(work);
    }
};

}  // namespace

UserTurn::~UserTurn() { end(); }

void UserTurn::wait() {
    TurnOrder& o = order();
    std::unique_lock<std::mutex> lock(o.mutex);
    if (o.serving != number_) {
        ++o.waiting;
        o.changed.wait(lock, [&] { return o.serving == number_; });
        --o.waiting;
    }
    // Every call sent before this turn acts for the user and the folder in effect when it was
    // sent. One that no loop has started yet runs here: its loop may be held by a turn waiting
    // for this one.
    for (;;) {
        bool before = false;
        WorkPtr runnable;
        for (const WorkPtr& w : o.open) {
            if (w->key > number_) break;
            before = true;
            if (may_run(o, *w)) {
                runnable = w;
                break;
            }
        }
        if (!before) return;
        if (!runnable) {
            o.changed.wait(lock);
            continue;
        }
        run_locked(o, lock, runnable);
        const Drains due = due_drains(o);
        if (due.empty()) continue;
        lock.unlock();
        start_drains(due);
        lock.lock();
    }
}

void UserTurn::end() {
    if (ended_) return;
    ended_ = true;
    if (on_end_) on_end_();
    TurnOrder& o = order();
    Drains due;
    {
        std::lock_guard<std::mutex> lock(o.mutex);
        o.ended.insert(number_);
        while (!o.ended.empty() && *o.ended.begin() == o.serving) {
            o.ended.erase(o.ended.begin());
            ++o.serving;
        }
        due = due_drains(o);
    }
    o.changed.notify_all();
    start_drains(due);
}

std::shared_ptr<UserTurn> take_user_turn() {
    TurnOrder& o = order();
    std::lock_guard<std::mutex> lock(o.mutex);
    const uint64_t number = o.next++;
    o.has_border = true;
    o.border = number;
    return std::make_shared<UserTurn>(number);
}

int user_turns_waiting() {
    TurnOrder& o = order();
    std::lock_guard<std::mutex> lock(o.mutex);
    return o.waiting;
}

bool post_in_page_order(int lane, std::function<bool(std::function<void()>)> post, std::function<void()> work) {
    auto w = std::make_shared<PageWork>();
    w->lane = lane;
    w->work = std::move(work);
    w->post = post;
    {
        TurnOrder& o = order();
        std::lock_guard<std::mutex> lock(o.mutex);
        w->key = o.next;
        w->has_border = o.has_border;
        w->border = o.border;
        o.open.push_back(w);
    }
    auto task = std::make_shared<CallTask>();
    task->work = w;
    return post([task] {
        task->ran = true;
        run_from_loop(task->work);
    });
}
