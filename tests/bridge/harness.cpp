/*
 * Runs registered native functions on real message loops and gathers what they do. A call is
 * posted to the UI loop, barrier tasks then go round all loops until a round passes in which the
 * task total stands still, and the records appended since the start are handed back as a
 * CallResult. The fake host and transfers append to lists in one shared State under its mutex mu,
 * and number their records from one counter, so order can be compared across lists. Worker threads
 * start when their loop is first asked for, under a separate lock, threads_mu. A task observer on
 * each loop feeds both the idle test and the stall test that bounds the waits.
 */
#include "tests/bridge/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include <pthread.h>

#include "base/config/app_config.h"
#include "base/framework_thread.h"
#include "base/string_util.h"
#include "base/thread_registry.h"
#include "bridge/params.h"
#include "browser/transfer/update_tasks.h"
#include "model/model_instance.h"
#include "platform/trace.h"
#include "tests/bridge/harness_state.h"
#include "tests/support/model_settings.h"

namespace bridge_test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr char kNoFunction[] = R"({"message":"Function does not exist."})";

// What the task now running on this thread is, for the task counters.
enum class TaskKind { kCode, kBarrier, kDispatch };
// A harness task sets this from inside its own body, and the observer puts it back to kCode when
// the task ends. A task that sets nothing therefore counts as the code's own.
thread_local TaskKind t_task_kind = TaskKind::kCode;

Json::Value parse_or_null(const std::string& text) {
    Json::Value v;
    try {
        if (!bridge::ParseJson(text, v)) v = Json::Value();
    } catch (const std::exception&) {
        // Reset on both failure paths, so a value filled in part before the error cannot get out.
        v = Json::Value();
    }
    return v;
}

// Counts down to zero; waiters give up at a deadline.
class Latch {
public:
    // A count of 0 makes a latch that is open from the start, which is what a wait on an empty
    // list of loops needs.
    explicit Latch(int n) : n_(n) {}
    void arrive() {
        std::lock_guard<std::mutex> lock(mu_);
        // The test is for zero or less, so an arrival too many does no harm.
        if (--n_ <= 0) cv_.notify_all();
    }
    bool wait_until(Clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_until(lock, deadline, [this] { return n_ <= 0; });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    int n_;
};

}  // namespace

// The two task hooks run on the loop's thread while busy_ms is read from the waiting one, hence
// the atomics. The per-loop counts are a map and need the state's mutex.
class TaskCounter : public vbase::TaskObserver {
public:
    TaskCounter(BridgeHarness::State* st, std::string name) : st_(st), name_(std::move(name)) {}
    // On the loop's own thread, before its first task.
    void TakeThreadClock() {
        clockid_t clock;
        if (::pthread_getcpuclockid(::pthread_self(), &clock) != 0) return;
        clock_ = clock;
        // Set after clock_, so a reader that sees the flag also sees a valid clock id.
        has_clock_ = true;
    }
    // The processor time of the loop's thread in ms while it runs a task, 0 between tasks: it
    // grows while a task computes, and stands still while one waits.
    int64_t busy_ms() const {
        timespec spent{};
        if (!in_task_ || !has_clock_ || ::clock_gettime(clock_, &spent) != 0) return 0;
        // Whole milliseconds, rounded down: 2 s and 345678901 ns give 2000 + 345 = 2345.
        return int64_t{spent.tv_sec} * 1000 + spent.tv_nsec / 1000000;
    }
    void WillProcessTask() override { in_task_ = true; }
    void DidProcessTask() override {
        in_task_ = false;
        const TaskKind kind = t_task_kind;
        // Put back before the early return below, or the next task on this thread would pass for a
        // barrier too.
        t_task_kind = TaskKind::kCode;
        // Barriers must stay out of the total: settle posts them in each round, and if they
        // counted, no round could ever look quiet.
        if (kind == TaskKind::kBarrier) return;
        if (kind == TaskKind::kCode) {
            std::lock_guard<std::mutex> lock(st_->mu);
            ++st_->counts[name_];
        }
        // A dispatch is left out of the per-loop counts but does raise the total, so settle goes
        // round once more for whatever the handler posted.
        ++st_->total_tasks;
    }

private:
    BridgeHarness::State* st_;
    std::string name_;
    std::atomic<bool> in_task_{false};
    std::atomic<bool> has_clock_{false};
    std::atomic<clockid_t> clock_{};
};

class HarnessThread : public vbase::FrameworkThread {
public:
    HarnessThread(BridgeHarness::State* st, const char* name, bool ui)
        : vbase::FrameworkThread(name), st_(st), ui_(ui), counter_(st, name) {}
    // Stops the thread while this object is still whole: Cleanup is virtual and uses counter_, and
    // by the time the base destructor runs both would be gone.
    ~HarnessThread() override { Stop(); }
    int64_t busy_ms() const { return counter_.busy_ms(); }

protected:
    void Init() override {
        if (ui_) vbase::ThreadRegistry::RegisterCurrentThread(0);
        counter_.TakeThreadClock();
        message_loop()->AddTaskObserver(&counter_);
        std::lock_guard<std::mutex> lock(st_->mu);
        // The key is the thread's own id, so the entry has to be made on the thread itself.
        st_->thread_names[std::this_thread::get_id()] = name();
    }
    void Cleanup() override {
        message_loop()->RemoveTaskObserver(&counter_);
        if (ui_) vbase::ThreadRegistry::UnregisterCurrentThread();
    }

private:
    BridgeHarness::State* st_;
    bool ui_;
    TaskCounter counter_;
};

// What the code has done so far, as one number that changes whenever it moves: a task of it
// ended, an effect was recorded, or a task that is running used the processor.
int64_t Moves(BridgeHarness::State& st) {
    int64_t moves = st.total_tasks.load() + st.next_seq.load();
    std::lock_guard<std::mutex> lock(st.threads_mu);
    // busy_ms drops back to 0 when a task ends, so the sum can shrink as well as grow. Callers may
    // compare it for change, not for size.
    if (st.ui) moves += st.ui->busy_ms();
    for (const auto& [loop, thread] : st.workers) moves += thread->busy_ms();
    return moves;
}

// The bound of a wait is for a stretch in which the code does not move at all: a busy machine
// runs the same work many times slower, and a wait on it is no more stuck than on a quiet one;
// a task that waits for what never comes moves not at all. Loops that post work for ever keep
// moving and never settle, so the whole wait ends at the harness's longest all the same.
class StallWatch {
public:
    // Both limits are copied, so a later set_call_bound does not alter a wait already under way.
    // The first stretch without a move is counted from here.
    explicit StallWatch(BridgeHarness::State& st)
        : st_(st),
          bound_(st.bound_ms.load()),
          most_(st.most_ms.load()),
          started_(Clock::now()),
          seen_(Moves(st)),
          moved_(started_) {}

    // Looks at the code's progress between slices of the wait, and returns at once when the latch
    // opens. With a bound of 120 ms and no move at all, the looks at about 50 and 100 ms go on
    // waiting and the one at about 150 ms gives up.
    bool wait(Latch& latch) {
        while (!latch.wait_until(Clock::now() + kLook))
            if (stalled()) return false;
        return true;
    }
    // Each call also takes a new sample, so a move is dated to the look that noticed it, not to
    // the moment it happened.
    bool stalled() {
        const auto now = Clock::now();
        const int64_t moves = Moves(st_);
        if (moves != seen_) {
            seen_ = moves;
            moved_ = now;
        }
        // The first limit starts again with each move, the second never does. With 60 s and 300 s,
        // code that stops moving after 20 s is given up at about 80 s, and code that keeps moving
        // at 300 s.
        return now - moved_ >= bound_ || now - started_ >= most_;
    }
    // Which of the two ended the wait, for the failure's text.
    std::string why() const {
        using std::chrono::duration_cast;
        using std::chrono::seconds;
        const auto now = Clock::now();
        return "after " + std::to_string(duration_cast<seconds>(now - started_).count()) + " s, the last " +
               std::to_string(duration_cast<seconds>(now - moved_).count()) + " s without a move";
    }

private:
    static constexpr std::chrono::milliseconds kLook{50};
    BridgeHarness::State& st_;
    const std::chrono::milliseconds bound_;
    const std::chrono::milliseconds most_;
    // Must stay declared ahead of moved_, which is initialised from it.
    const Clock::time_point started_;
    int64_t seen_;
    Clock::time_point moved_;
};

BridgeHarness::State::State()
    : host(this), window(this), own_window(this), registrar(this), fake_transfers(this) {}

// Defined here because the thread objects it owns are of a class that is complete only in this
// file.
BridgeHarness::State::~State() = default;

std::weak_ptr<vbase::WeakFlag> FakeHost::weak_flag() { return st_->window_flag.GetWeakFlag(); }

std::shared_ptr<vbase::MessageLoopProxy> FakeHost::loop(bridge::Loop loop) {
    // Held from the look-up to the end of the start, so two threads asking for the same new loop
    // get one thread between them. The new thread's Init locks mu, so do not call this with mu
    // held.
    std::lock_guard<std::mutex> lock(st_->threads_mu);
    if (loop == bridge::Loop::kUI) return st_->ui_proxy;
    auto it = st_->worker_proxies.find(loop);
    if (it != st_->worker_proxies.end()) return it->second;
    auto thread = std::make_unique<HarnessThread>(st_, bridge::LoopName(loop), false);
    // A failed start leaves both maps untouched, so the next request tries again.
    if (!thread->Start()) return nullptr;
    auto proxy = thread->message_loop()->proxy();
    st_->workers[loop] = std::move(thread);
    // The proxy is kept apart from the thread. Once the destructor has taken the threads away, a
    // late request still finds the old proxy and does not start a new worker.
    st_->worker_proxies[loop] = proxy;
    return proxy;
}

bool FakeHost::post_message(bridge::Target target, uint32_t msg, uintptr_t wparam,
                            intptr_t lparam) {
    RecordedMessage m;
    m.target = target;
    m.msg = msg;
    m.thread = st_->thread_name();
    m.seq = st_->next_seq++;
    const app_messages::MessageSpec* spec = app_messages::FindMessage(msg);
    using app_messages::Payload;
    m.name = spec ? spec->name : "";
    // Decoding must come before the payloads are handed over or freed below. A msg without a spec
    // has both values decoded as plain integers.
    m.wparam = app_messages::Decode(spec ? spec->wparam : Payload::kInteger, wparam);
    m.lparam = app_messages::Decode(spec ? spec->lparam : Payload::kInteger,
                                    static_cast<uintptr_t>(lparam));
    BridgeHarness::MessageTaker taker;
    {
        std::lock_guard<std::mutex> lock(st_->mu);
        auto it = st_->takers.find(msg);
        // For a missing target the taker stays empty, so the payloads are freed and not handed to
        // a receiver that does not exist.
        if (it != st_->takers.end() && !st_->missing_targets.count(target)) taker = it->second;
    }
    // Runs without mu, so a taker may itself post messages or call harness methods that lock it.
    if (taker)
        taker(wparam, lparam);
    else
        app_messages::FreePayloads(msg, wparam, lparam);
    std::lock_guard<std::mutex> lock(st_->mu);
    if (st_->missing_targets.count(target)) return false;
    // Appended after the taker has run, so messages the taker posted stand earlier in the list.
    // The seq, drawn before, keeps the true order.
    st_->messages.push_back(std::move(m));
    return true;
}

void FakeHost::call_page_function(const std::string& name, const std::string& json_utf8,
                                  vux_comp::PageResultCallback on_result) {
    PageCall c{name, json_utf8, parse_or_null(json_utf8), st_->thread_name(), st_->next_seq++};
    std::lock_guard<std::mutex> lock(st_->mu);
    st_->page_calls.push_back(std::move(c));
}

void FakeHost::sleep_for(int milliseconds) {
    bool real;
    {
        std::lock_guard<std::mutex> lock(st_->mu);
        st_->sleeps.push_back(milliseconds);
        real = st_->real_sleep;
    }
    // Sleeps after the lock is released, or the other threads could record nothing during the
    // pause.
    if (real && milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bridge::MainWindowPort& FakeHost::main_window() { return st_->window; }

bridge::LoginWindowPort* FakeHost::login_window() {
    return st_->own_kind == BridgeHarness::OwnWindow::kLogin ? &st_->own_window : nullptr;
}

vbase::Closure FakeHost::work_fault() {
    // Captures the holder and not the function inside it, so the fault is looked up when the
    // closure runs. That is how a later set_work_fault reaches closures already handed out.
    return [fault = st_->work_fault] {
        if (BridgeHarness::WorkFault f = fault->load()) f();
    };
}

bridge::QQWechatWindowPort* FakeHost::qq_wechat_window() {
    const auto kind = st_->own_kind;
    return kind == BridgeHarness::OwnWindow::kQQWechatLogin || kind == BridgeHarness::OwnWindow::kQQWechatBinding
               ? &st_->own_window
               : nullptr;
}

bridge::Transfers& FakeHost::transfers() {
    if (st_->real_transfers) return *st_->real_transfers;
    return st_->fake_transfers;
}

bool FakeHost::RunElevated(const std::string& program, const std::string& parameters, bool show) {
    Json::Value args;
    args["program"] = program;
    args["parameters"] = parameters;
    args["show"] = show;
    WindowOp op{"RunElevated", args, st_->thread_name(), st_->next_seq++};
    std::lock_guard<std::mutex> lock(st_->mu);
    st_->window_ops.push_back(std::move(op));
    if (st_->launcher_error == 0) return true;
    // The caller learns the reason from errno, so it is set last, after the calls above that might
    // change it. The refused start has been recorded all the same.
    errno = st_->launcher_error;
    return false;
}

// Returns the new entry's position in transfer_entries, or -1 when starts are refused. A refused
// start leaves no record but has used up a sequence number.
int RecordingTransfers::add(TransferRecord record, bridge::TransferDone done,
                            bridge::TransferProgress progress) {
    record.thread = st_->thread_name();
    record.seq = st_->next_seq++;
    record.has_progress = static_cast<bool>(progress);
    std::lock_guard<std::mutex> lock(st_->mu);
    if (st_->transfers_refused) return -1;
    st_->transfer_entries.push_back({std::move(record), std::move(done), std::move(progress)});
    // The position serves as the handle's key, so entries must not be erased or moved while the
    // harness lives.
    return static_cast<int>(st_->transfer_entries.size() - 1);
}

std::shared_ptr<bridge::TransferHandle> RecordingTransfers::DownloadUpdate(
    const std::string& url, const std::string& expected_md5, bridge::TransferProgress progress,
    bridge::TransferDone done) {
    TransferRecord r;
    r.kind = "DownloadUpdate";
    r.url = url;
    r.md5 = expected_md5;
    const int index = add(std::move(r), std::move(done), std::move(progress));
    if (index < 0) return nullptr;
    return std::make_shared<FakeTransferHandle>(st_, static_cast<size_t>(index));
}

bool RecordingTransfers::CheckFileMd5(const std::string& path, const std::string& expected_md5,
                                      std::function<void(bool match)> result) {
    {
        // The lock covers this test alone: asking for the loop below may start a thread, and its
        // Init needs mu.
        std::lock_guard<std::mutex> lock(st_->mu);
        if (st_->transfers_refused) return false;
    }
    auto proxy = st_->host.loop(bridge::Loop::kBrowserFile);
    return proxy && proxy->PostTask([path, expected_md5, result] {
        // The file is read on the file loop, and result runs there too, not on the caller's
        // thread.
        const bool match = FileMd5Matches(path, expected_md5);
        if (result) result(match);
    });
}

void FakeTransferHandle::Cancel() {
    std::lock_guard<std::mutex> lock(st_->mu);
    // Only a mark: the entry stays pending, so a test can still complete a transfer after it was
    // cancelled.
    st_->transfer_entries.at(index_).record.cancelled = true;
}

bool FakeRegistrar::Register(const std::string& name_utf8, vux_comp::NativeFunction fn) {
    std::lock_guard<std::mutex> lock(st_->mu);
    // A name already taken changes neither container, so names lists each one once, in the order
    // of registration.
    if (st_->functions.count(name_utf8)) return false;
    st_->functions.emplace(name_utf8, std::move(fn));
    st_->names.push_back(name_utf8);
    return true;
}

namespace {

// The data folder shared by every harness of the program: the current user's stores stay in one
// place while harnesses come and go.
std::string program_data_dir() {
    const auto dir = kesto::test::root() / "bridge-data";
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Moves the records from `from` on out of `v` (they belong to the call now).
template <class T>
std::vector<T> take_tail(std::vector<T>& v, size_t from) {
    // A start past the end is cut to the end and yields nothing; the list may have been emptied
    // since the position was noted. With five records and from = 3, the last two are taken and the
    // first three stay.
    const auto first = v.begin() + static_cast<std::ptrdiff_t>(std::min(from, v.size()));
    std::vector<T> out(std::make_move_iterator(first), std::make_move_iterator(v.end()));
    v.erase(first, v.end());
    return out;
}

}  // namespace

BridgeHarness::BridgeHarness(std::vector<GroupFn> groups) : state_(std::make_shared<State>()) {
    // The model belongs to the process, so the first harness makes it and later ones find it in
    // place.
    if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    data_dir_ = program_data_dir();
    AppConfig::instance().set_user_data_dir(data_dir_);

    state_->ui = std::make_unique<HarnessThread>(state_.get(), "ui", true);
    if (!state_->ui->StartWithLoop(vbase::MessageLoop::kUILoop)) {
        ADD_FAILURE() << "the UI thread did not start";
        // ui_proxy stays null from here on, so run_on returns without running its task and calls
        // are dropped without a reply.
        return;
    }
    state_->ui_proxy = state_->ui->message_loop()->proxy();
    State* st = state_.get();
    run_on(bridge::Loop::kUI, [st, &groups] {
        for (const GroupFn& group : groups) group(st->registrar, st->host);
    });
}

BridgeHarness::~BridgeHarness() {
    hold_soft_runs(false);  // a test that stopped early may have left a run waiting
    settle();
    // The UI loop stops ahead of the workers, so no handler on it can start or feed one while they
    // are being stopped.
    if (state_->ui) state_->ui->Stop();
    std::map<bridge::Loop, std::unique_ptr<HarnessThread>> workers;
    {
        std::lock_guard<std::mutex> lock(state_->threads_mu);
        // Taken out under the lock and destroyed without it: a worker finishing its last task may
        // ask for a loop, which needs threads_mu, and stopping it with the lock held would leave
        // each waiting for the other.
        workers.swap(state_->workers);
    }
    workers.clear();  // each stops its thread
}

// With wait set, do not call this from the loop it names: the task could not begin until the
// caller returned. A loop that cannot be had is passed over in silence.
void BridgeHarness::run_on(bridge::Loop loop, vbase::Closure task, bool wait) {
    auto proxy = state_->host.loop(loop);
    if (!proxy) return;
    // Shared with the task, which may still run after the wait has given up.
    auto latch = std::make_shared<Latch>(1);
    const bool posted = proxy->PostTask([task = std::move(task), latch] {
        t_task_kind = TaskKind::kBarrier;
        task();
        latch->arrive();
    });
    StallWatch watch(*state_);
    if (posted && wait && !watch.wait(*latch))
        ADD_FAILURE() << "a harness task on " << bridge::LoopName(loop) << " did not run in time: " << watch.why();
}

bool BridgeHarness::reached(const std::vector<bridge::Loop>& loops) {
    auto latch = std::make_shared<Latch>(static_cast<int>(loops.size()));
    // Posted by way of thread 0 because a call may still be queued there. A barrier sent straight
    // from the test's thread could reach a worker before the work that call is about to post.
    run_on(bridge::Loop::kUI, [this, &loops, latch] {
        for (bridge::Loop loop : loops) {
            auto proxy = state_->host.loop(loop);
            if (!proxy || !proxy->PostTask([latch] {
                    t_task_kind = TaskKind::kBarrier;
                    latch->arrive();
                }))
                latch->arrive();  // no such loop, or it is gone
        }
    });
    return StallWatch(*state_).wait(*latch);
}

void BridgeHarness::set_call_bound(std::chrono::milliseconds bound, std::chrono::milliseconds most) {
    state_->bound_ms = bound.count();
    // The longest wait is never shorter than the bound: a bound of ten minutes with the default
    // five for most gives ten for both.
    state_->most_ms = std::max(bound, most).count();
}

bool BridgeHarness::settle() {
    StallWatch watch(*state_);
    for (;;) {
        // Read before the barriers go out, so a task that ends during the round shows as a
        // difference.
        const int64_t before = state_->total_tasks.load();
        std::vector<std::shared_ptr<vbase::MessageLoopProxy>> proxies;
        {
            // Collected anew in each round, as the round before may have started a worker.
            std::lock_guard<std::mutex> lock(state_->threads_mu);
            if (state_->ui_proxy) proxies.push_back(state_->ui_proxy);
            for (auto& [loop, proxy] : state_->worker_proxies) proxies.push_back(proxy);
        }
        auto latch = std::make_shared<Latch>(static_cast<int>(proxies.size()));
        for (auto& proxy : proxies) {
            if (!proxy->PostTask([latch] {
                    t_task_kind = TaskKind::kBarrier;
                    latch->arrive();
                }))
                latch->arrive();  // that loop is gone
        }
        if (!watch.wait(*latch)) {
            ADD_FAILURE() << "the loops did not settle within the bound: " << watch.why();
            return false;
        }
        // A barrier runs after what was queued ahead of it, so an unchanged total means that no
        // loop had work left. If a call raises the total from 10 to 11 and its worker task to 12,
        // the round that begins and ends at 12 is the last.
        if (state_->total_tasks.load() == before) return true;
        // Asked here as well because loops that keep posting work still answer their barriers
        // promptly, and then the wait above never looks at the limits.
        if (watch.stalled()) {
            ADD_FAILURE() << "the loops did not settle within the bound: " << watch.why();
            return false;
        }
    }
}

namespace {

void dispatch(BridgeHarness::State* st, std::shared_ptr<vbase::MessageLoopProxy> ui,
              const std::string& name, const std::string& params,
              vux_comp::NativeReply reply) {
    if (!ui) return;
    ui->PostTask([st, name, params, reply] {
        t_task_kind = TaskKind::kDispatch;
        // Copied out under the lock and called without it, since handlers record their effects
        // through methods that lock mu.
        vux_comp::NativeFunction fn;
        {
            std::lock_guard<std::mutex> lock(st->mu);
            auto it = st->functions.find(name);
            if (it != st->functions.end()) fn = it->second;
        }
        if (!fn) {
            reply(false, kNoFunction);
            return;
        }
        fn(params, reply);
    });
}

// Fills the reply fields of `r` from the first of `replies`.
void set_reply(CallResult& r, const std::vector<ReplyRecord>& replies) {
    // Counts all the replies while the other fields describe the first, so a function that answers
    // twice shows a count of 2 beside its first answer.
    r.reply_count = static_cast<int>(replies.size());
    r.replied = !replies.empty();
    if (replies.empty()) return;
    r.flag = replies[0].flag;
    r.text = replies[0].text;
    r.reply_thread = replies[0].thread;
    r.reply_seq = replies[0].seq;
    r.json = parse_or_null(r.text);
}

}  // namespace

std::shared_ptr<std::atomic<int>> BridgeHarness::call_no_wait(const std::string& name,
                                                             const std::string& params, ReplySink on_reply) {
    auto count = std::make_shared<std::atomic<int>>(0);
    dispatch(state_.get(), state_->ui_proxy, name, params, [count, on_reply](bool flag, const std::string& text) {
        if (on_reply) on_reply(flag, text);
        // Raised after the sink returns, so a test that sees the new count can read what the sink
        // stored. These replies do not enter the state's reply list, and wait_late_replies does
        // not see them.
        ++*count;
    });
    return count;
}

CallResult BridgeHarness::collect(const std::function<void()>& start, int64_t call_id) {
    State* st = state_.get();
    std::optional<platform::ScopedTraceCapture> capture;
    if (st->capture_trace) capture.emplace();
    size_t messages_from, pages_from, ops_from, sleeps_from, transfers_from, replies_from;
    std::map<std::string, int> counts_before;
    {
        std::lock_guard<std::mutex> lock(st->mu);
        // Positions are noted and nothing is cleared, so records made before the start stay in
        // their lists, for instance for take_window_ops.
        messages_from = st->messages.size();
        pages_from = st->page_calls.size();
        ops_from = st->window_ops.size();
        sleeps_from = st->sleeps.size();
        transfers_from = st->transfer_entries.size();
        replies_from = st->replies.size();
        counts_before = st->counts;
    }
    start();
    // The result is not needed: a failed settle has already reported itself, and whatever was
    // gathered by then is still returned.
    settle();

    CallResult r;
    if (capture) r.trace = capture->text();
    std::lock_guard<std::mutex> lock(st->mu);
    std::vector<ReplyRecord> mine;
    for (size_t i = replies_from; i < st->replies.size(); ++i) {
        ReplyRecord& rec = st->replies[i];
        // Replies to other calls that arrive meanwhile are left untaken for wait_late_replies.
        // Only a call_id of 0 takes them whatever call they answer.
        if (rec.taken || (call_id != 0 && rec.call_id != call_id)) continue;
        rec.taken = true;
        mine.push_back(rec);
    }
    set_reply(r, mine);
    for (const auto& [loop, count] : st->counts) {
        // A loop first used during this call has no earlier count, and the look-up supplies 0. A
        // loop that went from 7 to 9 is reported with 2.
        const int used = count - counts_before[loop];
        if (used > 0) r.loops_used[loop] = used;
    }
    r.messages = take_tail(st->messages, messages_from);
    r.page_calls = take_tail(st->page_calls, pages_from);
    r.window_ops = take_tail(st->window_ops, ops_from);
    r.sleeps = take_tail(st->sleeps, sleeps_from);
    // Copied and not taken out, because handles and later completions find their transfers by
    // position.
    for (size_t i = transfers_from; i < st->transfer_entries.size(); ++i)
        r.transfers.push_back(st->transfer_entries[i].record);
    return r;
}

CallResult BridgeHarness::call(const std::string& name, const std::string& params) {
    State* st = state_.get();
    int64_t call_id;
    {
        std::lock_guard<std::mutex> lock(st->mu);
        // An id must never be 0, which collect reads as any call.
        call_id = st->next_call_id++;
    }
    // Holds the state and the id but nothing of this stack frame, since a function may reply long
    // after call has returned.
    vux_comp::NativeReply reply = [st, call_id](bool flag, const std::string& text) {
        ReplyRecord rec{call_id, flag, text, st->thread_name(), st->next_seq++};
        std::lock_guard<std::mutex> lock(st->mu);
        st->replies.push_back(std::move(rec));
        st->replies_cv.notify_all();
    };
    return collect([&] { dispatch(st, st->ui_proxy, name, params, reply); }, call_id);
}

std::vector<CallResult> BridgeHarness::wait_late_replies(size_t count,
                                                         std::chrono::milliseconds bound) {
    State* st = state_.get();
    std::unique_lock<std::mutex> lock(st->mu);
    auto untaken = [st] {
        size_t n = 0;
        for (const ReplyRecord& rec : st->replies) n += rec.taken ? 0 : 1;
        return n;
    };
    // Replies that arrived before this wait count as well. The limit is plain elapsed time, not a
    // stall test, and when it is reached the replies that did come are still returned.
    if (!st->replies_cv.wait_for(lock, bound, [&] { return untaken() >= count; }))
        ADD_FAILURE() << "only " << untaken() << " of " << count << " late replies arrived";
    std::vector<CallResult> out;
    for (ReplyRecord& rec : st->replies) {
        if (rec.taken) continue;
        rec.taken = true;
        CallResult r;
        // Each reply makes a result of its own with a reply_count of 1, even when two of them
        // answer the same call. There may be more results than count asked for.
        set_reply(r, {rec});
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<WindowOp> BridgeHarness::take_window_ops() {
    std::lock_guard<std::mutex> lock(state_->mu);
    return take_tail(state_->window_ops, 0);
}

void BridgeHarness::use_transfers(std::shared_ptr<bridge::Transfers> real) {
    state_->real_transfers = std::move(real);
}

namespace {

// The index in `entries` of the pending one numbered `index`, or -1.
int pending_entry(const std::vector<FakeTransferEntry>& entries, size_t index) {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].record.completed) continue;
        // Completed entries are not numbered. With the first of three completed, index 1 passes
        // over the second and gives position 2.
        if (index-- == 0) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

std::vector<TransferRecord> FakeTransfers::all() const {
    BridgeHarness::State* st = harness_->state_.get();
    std::lock_guard<std::mutex> lock(st->mu);
    std::vector<TransferRecord> out;
    for (const auto& e : st->transfer_entries) out.push_back(e.record);
    return out;
}

std::vector<TransferRecord> FakeTransfers::pending() const {
    std::vector<TransferRecord> out = all();
    // Keeps the order of the entries, so a place in this list is the index that complete and
    // progress take. The numbers shift down after each completion.
    std::erase_if(out, [](const TransferRecord& r) { return r.completed; });
    return out;
}

CallResult FakeTransfers::complete(int32_t code, const std::string& text, size_t index) {
    BridgeHarness::State* st = harness_->state_.get();
    bridge::TransferDone done;
    {
        std::lock_guard<std::mutex> lock(st->mu);
        const int i = pending_entry(st->transfer_entries, index);
        if (i < 0) {
            ADD_FAILURE() << "no pending transfer numbered " << index;
            return CallResult();
        }
        // Marked before the callback runs, so pending no longer lists the transfer while its
        // completion is being handled.
        st->transfer_entries[i].record.completed = true;
        // Moved out, as a transfer completes once. The entry itself stays to keep the positions of
        // the others.
        done = std::move(st->transfer_entries[i].done);
    }
    auto proxy = st->host.loop(bridge::Loop::kBrowserUi);
    // Collected with call_id 0, because the reply a completion sets off belongs to the earlier
    // call that started the transfer.
    return harness_->collect(
        [&] {
            if (proxy) proxy->PostTask([done, code, text] {
                if (done) done(code, text);
            });
        },
        0);
}

CallResult FakeTransfers::progress(int64_t current, int64_t total, size_t index) {
    BridgeHarness::State* st = harness_->state_.get();
    bridge::TransferProgress report;
    {
        std::lock_guard<std::mutex> lock(st->mu);
        const int i = pending_entry(st->transfer_entries, index);
        if (i < 0) {
            ADD_FAILURE() << "no pending transfer numbered " << index;
            return CallResult();
        }
        // Copied, unlike the completion, so progress can be reported as often as a test likes
        // while the transfer stays pending.
        report = st->transfer_entries[i].progress;
    }
    auto proxy = st->host.loop(bridge::Loop::kBrowserUi);
    return harness_->collect(
        [&] {
            if (proxy) proxy->PostTask([report, current, total] {
                // Empty when the transfer was started without a progress callback; the report then
                // does nothing, and the loops are settled all the same.
                if (report) report(current, total);
            });
        },
        0);
}

void FakeTransfers::set_refused(bool refused) {
    BridgeHarness::State* st = harness_->state_.get();
    std::lock_guard<std::mutex> lock(st->mu);
    st->transfers_refused = refused;
}

std::vector<std::string> BridgeHarness::names() const {
    std::lock_guard<std::mutex> lock(state_->mu);
    return state_->names;
}

void BridgeHarness::expire_window() {
    State* st = state_.get();
    // Cancelled by a task on the UI loop, so the window goes between two of its tasks and not in
    // the middle of a handler.
    run_on(bridge::Loop::kUI, [st] { st->window_flag.Cancel(); });
}

void BridgeHarness::stop_ui_thread() {
    // The thread object and ui_proxy stay set, so settle still asks this loop and counts the
    // refused post as an arrival.
    if (state_->ui) state_->ui->Stop();
}

void BridgeHarness::set_target_exists(bridge::Target target, bool exists) {
    std::lock_guard<std::mutex> lock(state_->mu);
    if (exists)
        state_->missing_targets.erase(target);
    else
        state_->missing_targets.insert(target);
}

void BridgeHarness::take_messages(uint32_t msg, MessageTaker taker) {
    std::lock_guard<std::mutex> lock(state_->mu);
    if (taker)
        state_->takers[msg] = std::move(taker);
    else
        state_->takers.erase(msg);
}

void BridgeHarness::drop_files(std::vector<std::string> paths) {
    // The dropped-file and clipboard lists are guarded by list_lock, not by mu like most of the
    // state.
    std::lock_guard<std::mutex> lock(state_->list_lock);
    state_->dropped = std::move(paths);
}

void BridgeHarness::clipboard_changed(int64_t time, std::optional<std::vector<std::string>> offer) {
    std::lock_guard<std::mutex> lock(state_->list_lock);
    state_->clipboard.clear();
    state_->clipboard_time = time;
    state_->clipboard_offer = std::move(offer);
}

void BridgeHarness::set_signed_in(bool signed_in) {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->signed_in = signed_in;
}

void BridgeHarness::set_widget_switch(bool selected) {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->widget_switch = selected;
}

bool BridgeHarness::widget_switch() const {
    std::lock_guard<std::mutex> lock(state_->mu);
    return state_->widget_switch;
}

bool BridgeHarness::page_loaded() const {
    std::lock_guard<std::mutex> lock(state_->mu);
    return state_->page_loaded;
}

bool BridgeHarness::page_ready() const {
    std::lock_guard<std::mutex> lock(state_->mu);
    return state_->page_ready;
}

void BridgeHarness::set_soft_list(Json::Value list) {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->soft_list = std::move(list);
}

void BridgeHarness::hold_soft_runs(bool held) {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->soft_runs_held = held;
    // wait_soft_runs_started sleeps on the same condition variable, so whoever waits on it has to
    // test its own condition again after waking.
    state_->soft_run_cv.notify_all();
}

bool BridgeHarness::wait_soft_runs_started(int count) {
    std::unique_lock<std::mutex> lock(state_->mu);
    // The count runs from the start of the harness, so waiting for one more run after the first
    // takes a count of 2. A time-out returns false and reports no failure by itself.
    return state_->soft_run_cv.wait_for(lock, std::chrono::milliseconds(state_->bound_ms.load()),
                                        [&] { return state_->soft_runs_started >= count; });
}

void BridgeHarness::set_layout_error(const std::string& text) {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->layout_error = text;
}

void BridgeHarness::set_dialog_answer(std::optional<std::string> path) {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->dialog_answer = std::move(path);
}

void BridgeHarness::set_hot_key_error(const std::string& text) {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->hot_key_error = text;
}

void BridgeHarness::set_window_rect(bridge::MainWindowPort::Rect rect) {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->window_rect = rect;
}

Json::Value BridgeHarness::stored_layout() const {
    std::lock_guard<std::mutex> lock(state_->mu);
    return state_->layout;
}

void BridgeHarness::set_launcher_error(int error) {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->launcher_error = error;
}

void BridgeHarness::set_trace_capture(bool on) { state_->capture_trace = on; }

void BridgeHarness::set_work_fault(WorkFault fault) { state_->work_fault->store(fault); }

void BridgeHarness::use_real_sleep() {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->real_sleep = true;
}

bridge::Host& BridgeHarness::host() { return state_->host; }

void BridgeHarness::set_own_window(OwnWindow kind, int32_t login_scene) {
    // Both values change within one UI task, so a function running on that loop cannot see the new
    // kind with the old scene.
    run_on(bridge::Loop::kUI, [st = state_.get(), kind, login_scene] {
        st->own_kind = kind;
        st->login_scene = login_scene;
    });
}

}  // namespace bridge_test
