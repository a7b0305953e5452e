// The UI thread beside stores that make it wait: how long one frame of the UI thread's own work
// takes (the desktop widget's check-in, accounting and list ticks as its timers run them, the
// relayed results applied, and two UI-thread page calls, "kesto_get_clockicon_path" answered at
// once and "get_clock_data_base_md5" handed to its worker) in three cases measured in the same
// run: stores idle (the baseline); every database of the user locked by another connection
// (BEGIN EXCLUSIVE, as another process holding a lock); and a 366-day
// "get_all_clockin_detail_by_time" over some 8,000 check-in logs running over and over on
// another thread; and a sign-out (the main window's hub handling it in the first frame) while the
// page's switch to another user waits on that user's databases, locked by another connection
// for three seconds. Medians and maxima in ms over the frames; aim: the median within a 16 ms
// frame in every case, every frame within one while a switch waits, and the worker's replies all
// arrive once the stores are free.
// Fake window backend; KESTO_BENCH_UI_FRAMES sets the frames per case (default 60).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/main_window_parts.h"
#include "app/shell/message_hub.h"
#include "app/transfers/browser_transfers.h"
#include "base/framework_thread.h"
#include "base/messages/app_message.h"
#include "base/message_loop.h"
#include "base/string_util.h"
#include "base/thread_registry.h"
#include "bench/bench_home.h"
#include "bench/bench_widget.h"
#include "bench/bench_host.h"
#include "bench/null_window.h"
#include "bench/thread_zero_run.h"
#include "bridge/clock_group.h"
#include "bridge/host.h"
#include "checkin/clockin_db.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "platform/fake/fake_backend.h"
#include "platform/window/window.h"
#include "storage/sqlite_db.h"
#include "tests/support/daily_checkin.h"
#include "tests/support/model_settings.h"
#include "ui/control.h"
#include "ui/skin_registry.h"
#include "ui/timer_queue.h"
#include "widget/desktop_widget.h"
#include "widget/lists_data.h"
#include "widget/today_lists.h"

namespace {

// Thread 0 for the UI loop; one worker for every other loop the check-in group names.
using Host = kesto::bench::WorkerHost<>;

double Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Thread 0's queued tasks, run until none is left.
void RunThreadZero() {
    vbase::MessageLoop* loop = vbase::MessageLoop::current();
    vbase::MessageLoop::ScopedNestableTaskAllower allow(loop);
    while (loop->DoWork()) {}
}

// Check-in items due every day over the last 700 days with a log on most days, straight into
// the table in one transaction; the count of logs back.
int FillCheckins(std::time_t now) {
    constexpr int kItems = 22;
    const std::time_t begin = now - 700 * 86400;
    for (int i = 0; i < kItems; ++i) {
        ClockIn::ClockinObj item = kesto::test::DailyCheckin("item" + std::to_string(i), "daily " + std::to_string(i), 1, "");
        item.clockin_starttime = begin;
        item.clockin_endtime = 0;
        item.create_time = i;
        ModelError e;
        if (!MExports::up_insert_clock(item, e)) std::abort();
    }
    SQLiteDB raw;
    raw.open(model_instance()->stores()->clockin_db->database_path());
    SQLiteTransaction batch(raw);
    SQLiteStatement insert(raw, "INSERT INTO clockin_log VALUES(?,?,0,?,?,0,1)");
    int logs = 0;
    for (int day = 0; day < 700; ++day) {
        for (int i = 0; i < kItems; ++i) {
            if ((day + i) % 37 == 0) continue;
            const int64_t t = begin + int64_t{day} * 86400 + 8 * 3600 + i;
            insert.reset();
            insert.bind_text(1, "l" + std::to_string(i) + "_" + std::to_string(day));
            insert.bind_text(2, "item" + std::to_string(i));
            insert.bind_int64(3, t);
            insert.bind_int64(4, t);
            insert.step();
            ++logs;
        }
    }
    insert.reset();
    batch.commit();
    return logs;
}

// Every database file of the user held by connections of their own (BEGIN EXCLUSIVE) while it
// lives.
class LockedStores {
public:
    explicit LockedStores(const std::filesystem::path& folder) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.path().extension() != ".db") continue;
            sqlite3* db = nullptr;
            if (sqlite3_open(entry.path().c_str(), &db) == SQLITE_OK &&
                sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK) {
                held_.push_back(db);
            } else {
                sqlite3_close(db);
            }
        }
    }
    ~LockedStores() {
        for (sqlite3* db : held_) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
    }
    size_t count() const { return held_.size(); }

private:
    std::vector<sqlite3*> held_;
};

// The main window as its hub reaches it, doing nothing.
class HubWindowStub : public shell::HubWindow {
public:
    platform::WindowHandle handle() override { return {}; }
    std::weak_ptr<vbase::WeakFlag> weak_flag() override { return flag_.GetWeakFlag(); }
    void ShowFrame(bool, bool) override {}
    void ActivateWindow() override {}
    platform::WindowHandle deskwidget_window() const override { return {}; }
    void CallPageFunction(const std::string&, const std::string&, vux_comp::PageResultCallback) override {}
    void CallPage(const std::string&, const Json::Value&) override {}
    bool MaskVisible() const override { return false; }
    platform::WindowHandle login_window() const override { return {}; }
    bool started_with_windows() const override { return false; }
    bool page_ready() const override { return true; }
    void SetPageReady() override {}
    bool signed_in() const override { return true; }
    void SetSignedIn(bool) override {}
    void ShowMask(bool) override {}
    void RedirectStartPage(const std::string&) override {}
    void CreateNoteFromExtension(const std::string&) override {}
    void QuitApp() override {}
    std::shared_ptr<vbase::MessageLoopProxy> asio_loop() override { return nullptr; }
    void ClearWidgetSwitch() override {}
    void ForgetQQWindow() override {}

private:
    vbase::WeakCallbackFlag flag_;
};

struct Figures {
    double median = 0;
    double max = 0;
    int replies = 0;
    int calls = 0;
};

int MeasureFrames() {
    init_model_instance(kesto::test::model_settings());
    const std::filesystem::path data = std::filesystem::temp_directory_path() / ("kesto_ui_thread_bench_" + std::to_string(::getpid()));
    MExports::set_app_data_dir(data.string());
    if (!MExports::set_user_id("70001")) return 1;
    // The user the page switches to in the last case, made now so that its databases exist.
    if (!MExports::set_user_id("70002") || !MExports::set_user_id("70001")) return 1;
    const std::time_t now = std::time(nullptr);
    const auto fill_start = std::chrono::steady_clock::now();
    const int logs = FillCheckins(now);
    std::printf("check-in data: 22 daily items, %d logs over 700 days, made in %.1f s\n", logs, Ms(fill_start) / 1000);

    vbase::FrameworkThread widget_worker("deskWidgetTaskThread");
    vbase::FrameworkThread clock_worker("clockasio");
    if (!widget_worker.Start() || !clock_worker.Start()) return 1;
    Host host(clock_worker.message_loop()->proxy());
    bridge::RegisterXClockFunctions(host, host);

    platform::ScopedFakeBackend fake;
    const std::string resources =
        (std::filesystem::path(vbase::Utf16ToUtf8(vbase::CurrentModuleDirectory())) / "resources").string() + "/";
    ui::SkinRegistry::Startup(vbase::Utf8ToUtf16(resources), nullptr, u"themes/default", u"lang/zh_CN");
    DesktopWidgetWndEx::SetBrowserFactory([] { return new ui::Control(); });
    const kesto::bench::ShownWidget shown = kesto::bench::ShowWidget(now, widget_worker.message_loop()->proxy());
    if (!shown.hwnd) return 1;
    desk_widget::TodayLists* const lists = shown.lists;
    const platform::WindowHandle hwnd = shown.hwnd;
    fake.RunUntilIdle();

    const char* env = std::getenv("KESTO_BENCH_UI_FRAMES");
    const int frames = env && std::atoi(env) > 0 ? std::atoi(env) : 60;
    const vux_comp::NativeFunction& md5 = host.function("get_clock_data_base_md5");
    const vux_comp::NativeFunction& icon_path = host.function("kesto_get_clockicon_path");
    auto replies = std::make_shared<std::atomic<int>>(0);
    const vux_comp::NativeReply count_reply = [replies](bool, const std::string&) { replies->fetch_add(1); };

    // One case: `frames` frames 20 ms apart, each timed on the UI thread; `in_frame` runs inside
    // the frame it is given.
    auto run_case = [&](const std::function<void()>& between, const std::function<void(int)>& in_frame = {}) {
        Figures f;
        std::vector<double> took;
        replies->store(0);
        for (int i = 0; i < frames; ++i) {
            const auto start = std::chrono::steady_clock::now();
            if (in_frame) in_frame(i);
            lists->LoadTodayCheckins();
            lists->LoadTodayBills();
            lists->PostListLoad();
            md5("{}", count_reply);
            icon_path("{}", count_reply);
            f.calls += 2;
            fake.RunUntilIdle();
            RunThreadZero();
            took.push_back(Ms(start));
            if (between) between();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::sort(took.begin(), took.end());
        f.median = took[took.size() / 2];
        f.max = took.back();
        return f;
    };
    auto settle = [&](int expected) {
        // The workers finish what waited on the stores; their replies come back to thread 0.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (replies->load() < expected && std::chrono::steady_clock::now() < until) {
            fake.RunUntilIdle();
            RunThreadZero();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return replies->load();
    };

    Figures idle = run_case(nullptr);
    idle.replies = settle(idle.calls);

    Figures locked;
    {
        LockedStores held(data);
        std::printf("databases locked by another connection: %zu\n", held.count());
        locked = run_case(nullptr);
    }
    locked.replies = settle(locked.calls);

    Figures reading;
    {
        std::atomic<bool> stop{false};
        std::atomic<int> reads{0};
        std::atomic<double> longest{0};
        std::thread reader([&] {
            // The longest range the detail serves: a year of days.
            const std::string begin = std::to_string(now - 366 * 86400), end = std::to_string(now);
            while (!stop.load()) {
                const auto t = std::chrono::steady_clock::now();
                Json::Value detail;
                ModelError e;
                MExports::get_all_clockin_detail_by_time(begin, end, detail, e);
                longest.store(std::max(longest.load(), Ms(t)));
                reads.fetch_add(1);
            }
        });
        // The first read under way before the frames start.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reading = run_case(nullptr);
        stop.store(true);
        reader.join();
        std::printf("366-day get_all_clockin_detail_by_time: %d reads beside the frames, longest %.1f ms\n",
                    reads.load(), longest.load());
    }
    reading.replies = settle(reading.calls);

    Figures signing_out;
    double sign_out_ms = 0;
    {
        vbase::FrameworkThread note_worker("noteasio");
        if (!note_worker.Start()) return 1;
        HubWindowStub window;
        shell::MessageHub hub(window);
        auto held = std::make_unique<LockedStores>(data / "70002");
        std::printf("databases of the next user locked by another connection: %zu\n", held->count());
        std::atomic<bool> switched{false};
        note_worker.message_loop()->proxy()->PostTask([&switched] {
            MExports::set_user_id("70002");
            switched.store(true);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the switch under way
        std::thread holder([&held] {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            held.reset();
        });
        const auto note = note_worker.message_loop()->proxy();
        signing_out = run_case(nullptr, [&hub, &sign_out_ms, note](int frame) {
            if (frame != 0) return;
            const auto start = std::chrono::steady_clock::now();
            // As "utils_quit_current_user" does: the model's sign-out queued, the window's handled.
            note->PostTask([] { MExports::sign_out(); });
            platform::LResult result = 0;
            hub.HandlePrivateMessage(UM_SIGN_OUT, 0, 0, result);
            sign_out_ms = Ms(start);
        });
        holder.join();
        while (model_instance()->user_id() != "-100" || !switched.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        note_worker.Stop();
    }
    signing_out.replies = settle(signing_out.calls);

    std::printf("\n%-52s %10s %10s %9s %7s\n", "UI-thread frame (widget ticks + two page calls)", "median ms", "max ms",
                "replies", "ratio");
    auto row = [&](const char* what, const Figures& f) {
        std::printf("%-52s %10.3f %10.3f %4d/%-4d %7.2f%s\n", what, f.median, f.max, f.replies, f.calls,
                    idle.median > 0 ? f.median / idle.median : 0,
                    f.median <= 16.0 && f.replies == f.calls ? "" : "  MISSED: over a 16 ms frame or replies lost");
    };
    row("stores idle (baseline)", idle);
    row("every database locked by another connection", locked);
    row("a 366-day check-in detail read running", reading);
    row("signing out while a switch waits on locked stores", signing_out);
    std::printf("%-52s %10s %10.3f%s\n", "  its slowest frame (aim: within one 16 ms frame)", "", signing_out.max,
                signing_out.max <= 16.0 ? "" : "  MISSED");
    std::printf("%-52s %10s %10.3f\n", "  the sign-out's own handling, in its first frame", "", sign_out_ms);

    platform::DestroyWindow(hwnd);
    fake.RunUntilIdle();
    widget_worker.Stop();
    clock_worker.Stop();
    ui::TimerQueue::GetInstance().ResetForTesting();
    ui::SkinRegistry::Shutdown();
    DesktopWidgetWndEx::SetBrowserFactory(nullptr);
    MExports::set_user_id("");
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
    return 0;
}

}  // namespace

int main() {
    kesto::bench::BenchHome home("ui_thread");
    return kesto::bench::RunAsThreadZero(MeasureFrames);
}
