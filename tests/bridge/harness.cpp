#include "tests/bridge/harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "app/config/app_config.h"
#include "base/framework_thread.h"
#include "base/string_util.h"
#include "base/thread_registry.h"
#include "bridge/params.h"
#include "model/model_instance.h"
#include "platform/trace.h"

namespace bridge_test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr char kNoFunction[] = R"({"message":"Function does not exist."})";

// What the task now running on this thread is, for the task counters.
enum class TaskKind { kCode, kBarrier, kDispatch };
thread_local TaskKind t_task_kind = TaskKind::kCode;

Json::Value parse_or_null(const std::string& text) {
    Json::Value v;
    try {
        if (!bridge::ParseJson(text, v)) v = Json::Value();
    } catch (const std::exception&) {
        v = Json::Value();
    }
    return v;
}

// Counts down to zero; waiters give up at a deadline.
class Latch {
public:
    explicit Latch(int n) : n_(n) {}
    void arrive() {
        std::lock_guard<std::mutex> lock(mu_);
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

namespace {

class HarnessThread;

class FakeMainWindow : public bridge::MainWindowPort {
public:
    explicit FakeMainWindow(BridgeHarness::State* st) : st_(st) {}
    void ShowToast(const std::u16string& text) override;
    void ShowWithoutFocusOrHide() override;
    void ShowGuideIfFirstRun(const std::string& user_id) override;
    void ApplyLineLayout(const Json::Value& lines) override;
    std::optional<std::string> OpenFileDialog(const std::string& title,
                                              const std::vector<FileFilter>& filters) override;
    std::optional<std::string> SaveFileDialog(const std::string& title,
                                              const std::vector<FileFilter>& filters,
                                              const std::string& proposed_name) override;
    std::optional<std::string> BrowseForFolder(const std::string& title) override;
    void OpenWebLink(const std::string& url) override;
    void OpenFolder(const std::string& path) override;
    bool RegisterHideShowHotKey(bool on, std::string& error_text) override;

private:
    std::optional<std::string> dialog_answer();
    void record(const char* name, Json::Value args);
    BridgeHarness::State* st_;
};

class FakeHost : public bridge::Host {
public:
    explicit FakeHost(BridgeHarness::State* st) : st_(st) {}
    std::weak_ptr<vbase::WeakFlag> weak_flag() override;
    std::shared_ptr<vbase::MessageLoopProxy> loop(bridge::Loop loop) override;
    bool post_message(bridge::Target target, uint32_t msg, uintptr_t wparam,
                      intptr_t lparam) override;
    void call_page_function(const std::string& name, const std::string& json_utf8,
                            vux_comp::PageResultCallback on_result) override;
    void sleep_for(int milliseconds) override;
    bridge::MainWindowPort& main_window() override;

private:
    BridgeHarness::State* st_;
};

class FakeRegistrar : public bridge::Registrar {
public:
    explicit FakeRegistrar(BridgeHarness::State* st) : st_(st) {}
    bool Register(const std::string& name_utf8, vux_comp::NativeFunction fn) override;

private:
    BridgeHarness::State* st_;
};

}  // namespace

struct BridgeHarness::State {
    State() : host(this), window(this), registrar(this) {}

    std::string thread_name() {
        std::lock_guard<std::mutex> lock(mu);
        auto it = thread_names.find(std::this_thread::get_id());
        return it == thread_names.end() ? std::string("main") : it->second;
    }

    std::mutex mu;  // guards everything below that is not atomic or thread-confined
    std::map<std::thread::id, std::string> thread_names;
    std::map<std::string, int> counts;  // code tasks per loop name, cumulative
    std::atomic<int64_t> total_tasks{0};
    std::atomic<int64_t> next_seq{1};
    std::vector<std::string> names;
    std::map<std::string, vux_comp::NativeFunction> functions;
    std::vector<RecordedMessage> messages;
    std::vector<PageCall> page_calls;
    std::vector<WindowOp> window_ops;
    std::vector<int> sleeps;
    std::set<bridge::Target> missing_targets;
    std::string layout_error;
    Json::Value layout;
    std::optional<std::string> dialog_answer;  // nothing: the dialogs are cancelled
    std::string hot_key_error;                 // "": registering succeeds
    bool real_sleep = false;
    bool capture_trace = true;
    std::atomic<int64_t> bound_ms{10000};

    std::mutex threads_mu;  // guards the threads and proxies
    std::unique_ptr<HarnessThread> ui;
    std::shared_ptr<vbase::MessageLoopProxy> ui_proxy;
    std::map<bridge::Loop, std::unique_ptr<HarnessThread>> workers;
    std::map<bridge::Loop, std::shared_ptr<vbase::MessageLoopProxy>> worker_proxies;

    vbase::WeakCallbackFlag window_flag;  // UI thread only
    FakeHost host;
    FakeMainWindow window;
    FakeRegistrar registrar;
};

namespace {

class TaskCounter : public vbase::TaskObserver {
public:
    TaskCounter(BridgeHarness::State* st, std::string name) : st_(st), name_(std::move(name)) {}
    void WillProcessTask() override {}
    void DidProcessTask() override {
        const TaskKind kind = t_task_kind;
        t_task_kind = TaskKind::kCode;
        if (kind == TaskKind::kBarrier) return;
        if (kind == TaskKind::kCode) {
            std::lock_guard<std::mutex> lock(st_->mu);
            ++st_->counts[name_];
        }
        ++st_->total_tasks;
    }

private:
    BridgeHarness::State* st_;
    std::string name_;
};

class HarnessThread : public vbase::FrameworkThread {
public:
    HarnessThread(BridgeHarness::State* st, const char* name, bool ui)
        : vbase::FrameworkThread(name), st_(st), ui_(ui), counter_(st, name) {}
    ~HarnessThread() override { Stop(); }

protected:
    void Init() override {
        if (ui_) vbase::ThreadRegistry::RegisterCurrentThread(0);
        message_loop()->AddTaskObserver(&counter_);
        std::lock_guard<std::mutex> lock(st_->mu);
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

void FakeMainWindow::record(const char* name, Json::Value args) {
    WindowOp op{name, std::move(args), st_->thread_name(), st_->next_seq++};
    std::lock_guard<std::mutex> lock(st_->mu);
    st_->window_ops.push_back(std::move(op));
}

void FakeMainWindow::ShowToast(const std::u16string& text) {
    record("ShowToast", vbase::Utf16ToUtf8(text));
}
void FakeMainWindow::ShowWithoutFocusOrHide() { record("ShowWithoutFocusOrHide", Json::Value()); }
void FakeMainWindow::ShowGuideIfFirstRun(const std::string& user_id) {
    record("ShowGuideIfFirstRun", user_id);
}
void FakeMainWindow::ApplyLineLayout(const Json::Value& lines) {
    record("ApplyLineLayout", lines);
    std::string error;
    {
        std::lock_guard<std::mutex> lock(st_->mu);
        st_->layout = lines;
        error = st_->layout_error;
    }
    if (!error.empty()) throw std::runtime_error(error);
}

namespace {
Json::Value FiltersJson(const std::vector<bridge::MainWindowPort::FileFilter>& filters) {
    Json::Value list(Json::arrayValue);
    for (const auto& f : filters) {
        Json::Value pair(Json::arrayValue);
        pair.append(f.name);
        pair.append(f.patterns);
        list.append(pair);
    }
    return list;
}
}  // namespace

std::optional<std::string> FakeMainWindow::dialog_answer() {
    std::lock_guard<std::mutex> lock(st_->mu);
    return st_->dialog_answer;
}
std::optional<std::string> FakeMainWindow::OpenFileDialog(const std::string& title,
                                                          const std::vector<FileFilter>& filters) {
    Json::Value args;
    args["title"] = title;
    args["filters"] = FiltersJson(filters);
    record("OpenFileDialog", args);
    return dialog_answer();
}
std::optional<std::string> FakeMainWindow::SaveFileDialog(const std::string& title,
                                                          const std::vector<FileFilter>& filters,
                                                          const std::string& proposed_name) {
    Json::Value args;
    args["title"] = title;
    args["filters"] = FiltersJson(filters);
    args["name"] = proposed_name;
    record("SaveFileDialog", args);
    return dialog_answer();
}
std::optional<std::string> FakeMainWindow::BrowseForFolder(const std::string& title) {
    Json::Value args;
    args["title"] = title;
    record("BrowseForFolder", args);
    return dialog_answer();
}
void FakeMainWindow::OpenWebLink(const std::string& url) { record("OpenWebLink", url); }
void FakeMainWindow::OpenFolder(const std::string& path) { record("OpenFolder", path); }
bool FakeMainWindow::RegisterHideShowHotKey(bool on, std::string& error_text) {
    record("RegisterHideShowHotKey", on);
    std::lock_guard<std::mutex> lock(st_->mu);
    if (!on || st_->hot_key_error.empty()) return true;
    error_text = st_->hot_key_error;
    return false;
}

std::weak_ptr<vbase::WeakFlag> FakeHost::weak_flag() { return st_->window_flag.GetWeakFlag(); }

std::shared_ptr<vbase::MessageLoopProxy> FakeHost::loop(bridge::Loop loop) {
    std::lock_guard<std::mutex> lock(st_->threads_mu);
    if (loop == bridge::Loop::kUI) return st_->ui_proxy;
    auto it = st_->worker_proxies.find(loop);
    if (it != st_->worker_proxies.end()) return it->second;
    auto thread = std::make_unique<HarnessThread>(st_, bridge::LoopName(loop), false);
    if (!thread->Start()) return nullptr;
    auto proxy = thread->message_loop()->proxy();
    st_->workers[loop] = std::move(thread);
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
    m.wparam = app_messages::Decode(spec ? spec->wparam : Payload::kInteger, wparam);
    m.lparam = app_messages::Decode(spec ? spec->lparam : Payload::kInteger,
                                    static_cast<uintptr_t>(lparam));
    app_messages::FreePayloads(msg, wparam, lparam);
    std::lock_guard<std::mutex> lock(st_->mu);
    if (st_->missing_targets.count(target)) return false;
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
    if (real && milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bridge::MainWindowPort& FakeHost::main_window() { return st_->window; }

bool FakeRegistrar::Register(const std::string& name_utf8, vux_comp::NativeFunction fn) {
    std::lock_guard<std::mutex> lock(st_->mu);
    if (st_->functions.count(name_utf8)) return false;
    st_->functions.emplace(name_utf8, std::move(fn));
    st_->names.push_back(name_utf8);
    return true;
}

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
    const auto first = v.begin() + static_cast<std::ptrdiff_t>(std::min(from, v.size()));
    std::vector<T> out(std::make_move_iterator(first), std::make_move_iterator(v.end()));
    v.erase(first, v.end());
    return out;
}

}  // namespace

BridgeHarness::BridgeHarness(std::vector<GroupFn> groups) : state_(std::make_shared<State>()) {
    if (model_instance() == nullptr) init_model_instance();
    data_dir_ = program_data_dir();
    AppConfig::instance().set_user_data_dir(data_dir_);

    state_->ui = std::make_unique<HarnessThread>(state_.get(), "ui", true);
    if (!state_->ui->StartWithLoop(vbase::MessageLoop::kUILoop)) {
        ADD_FAILURE() << "the UI thread did not start";
        return;
    }
    state_->ui_proxy = state_->ui->message_loop()->proxy();
    State* st = state_.get();
    run_on(bridge::Loop::kUI, [st, &groups] {
        for (const GroupFn& group : groups) group(st->registrar, st->host);
    });
}

BridgeHarness::~BridgeHarness() {
    settle();
    if (state_->ui) state_->ui->Stop();
    std::map<bridge::Loop, std::unique_ptr<HarnessThread>> workers;
    {
        std::lock_guard<std::mutex> lock(state_->threads_mu);
        workers.swap(state_->workers);
    }
    workers.clear();  // each stops its thread
}

void BridgeHarness::run_on(bridge::Loop loop, vbase::Closure task, bool wait) {
    auto proxy = state_->host.loop(loop);
    if (!proxy) return;
    auto latch = std::make_shared<Latch>(1);
    const bool posted = proxy->PostTask([task = std::move(task), latch] {
        t_task_kind = TaskKind::kBarrier;
        task();
        latch->arrive();
    });
    if (posted && wait &&
        !latch->wait_until(Clock::now() + std::chrono::milliseconds(state_->bound_ms.load())))
        ADD_FAILURE() << "a harness task on " << bridge::LoopName(loop) << " did not run in time";
}

void BridgeHarness::set_call_bound(std::chrono::milliseconds bound) {
    state_->bound_ms = bound.count();
}

bool BridgeHarness::settle() {
    const auto deadline = Clock::now() + std::chrono::milliseconds(state_->bound_ms.load());
    for (;;) {
        const int64_t before = state_->total_tasks.load();
        std::vector<std::shared_ptr<vbase::MessageLoopProxy>> proxies;
        {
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
        if (!latch->wait_until(deadline)) {
            ADD_FAILURE() << "the loops did not settle within the bound";
            return false;
        }
        if (state_->total_tasks.load() == before) return true;
        if (Clock::now() > deadline) {
            ADD_FAILURE() << "the loops did not settle within the bound";
            return false;
        }
    }
}

namespace {

struct ReplyState {
    std::mutex mu;
    int count = 0;
    int64_t seq = 0;
    bool flag = false;
    std::string text;
    std::string thread;
};

void dispatch(BridgeHarness::State* st, std::shared_ptr<vbase::MessageLoopProxy> ui,
              const std::string& name, const std::string& params,
              vux_comp::NativeReply reply) {
    if (!ui) return;
    ui->PostTask([st, name, params, reply] {
        t_task_kind = TaskKind::kDispatch;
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

}  // namespace

std::shared_ptr<std::atomic<int>> BridgeHarness::call_no_wait(const std::string& name,
                                                             const std::string& params) {
    auto count = std::make_shared<std::atomic<int>>(0);
    dispatch(state_.get(), state_->ui_proxy, name, params,
             [count](bool, const std::string&) { ++*count; });
    return count;
}

CallResult BridgeHarness::call(const std::string& name, const std::string& params) {
    State* st = state_.get();
    std::optional<platform::ScopedTraceCapture> capture;
    if (st->capture_trace) capture.emplace();
    size_t messages_from, pages_from, ops_from, sleeps_from;
    std::map<std::string, int> counts_before;
    {
        std::lock_guard<std::mutex> lock(st->mu);
        messages_from = st->messages.size();
        pages_from = st->page_calls.size();
        ops_from = st->window_ops.size();
        sleeps_from = st->sleeps.size();
        counts_before = st->counts;
    }
    auto rs = std::make_shared<ReplyState>();
    vux_comp::NativeReply reply = [st, rs](bool flag, const std::string& text) {
        std::string thread = st->thread_name();
        const int64_t seq = st->next_seq++;
        std::lock_guard<std::mutex> lock(rs->mu);
        if (rs->count++ == 0) {
            rs->seq = seq;
            rs->flag = flag;
            rs->text = text;
            rs->thread = std::move(thread);
        }
    };
    dispatch(st, st->ui_proxy, name, params, reply);
    settle();

    CallResult r;
    {
        std::lock_guard<std::mutex> lock(rs->mu);
        r.reply_count = rs->count;
        r.replied = rs->count > 0;
        r.flag = rs->flag;
        r.text = rs->text;
        r.reply_thread = rs->thread;
        r.reply_seq = rs->seq;
    }
    r.json = parse_or_null(r.text);
    if (capture) r.trace = capture->text();
    std::lock_guard<std::mutex> lock(st->mu);
    for (const auto& [loop, count] : st->counts) {
        const int used = count - counts_before[loop];
        if (used > 0) r.loops_used[loop] = used;
    }
    r.messages = take_tail(st->messages, messages_from);
    r.page_calls = take_tail(st->page_calls, pages_from);
    r.window_ops = take_tail(st->window_ops, ops_from);
    r.sleeps = take_tail(st->sleeps, sleeps_from);
    return r;
}

std::vector<std::string> BridgeHarness::names() const {
    std::lock_guard<std::mutex> lock(state_->mu);
    return state_->names;
}

void BridgeHarness::expire_window() {
    State* st = state_.get();
    run_on(bridge::Loop::kUI, [st] { st->window_flag.Cancel(); });
}

void BridgeHarness::stop_ui_thread() {
    if (state_->ui) state_->ui->Stop();
}

void BridgeHarness::set_target_exists(bridge::Target target, bool exists) {
    std::lock_guard<std::mutex> lock(state_->mu);
    if (exists)
        state_->missing_targets.erase(target);
    else
        state_->missing_targets.insert(target);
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

Json::Value BridgeHarness::stored_layout() const {
    std::lock_guard<std::mutex> lock(state_->mu);
    return state_->layout;
}

void BridgeHarness::set_trace_capture(bool on) { state_->capture_trace = on; }

void BridgeHarness::use_real_sleep() {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->real_sleep = true;
}

bridge::Host& BridgeHarness::host() { return state_->host; }

}  // namespace bridge_test
