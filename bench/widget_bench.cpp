// The desktop widget's idle cost (fake window backend, browser controls as plain controls): the
// UI thread's CPU time for one second of a shown widget with empty lists (its clock, list,
// check-in, accounting and edge timers and the repaints they cause), beside one full repaint of
// the widget measured in the same run. Aim: the second costs at most one full repaint.
//
// The reminder pop-up, also on the fake backend: each cost beside a baseline measured in the same
// run; its table gives every pair's ratio and its aim.
//
// Adding 1,000 to-do notices one after the other (each add looks for the id among the rows and
// re-sorts them), beside appending 1,000 rows built from the same skin without any of that.
// Ticking "select_all" with 1,000 rows (every row's tick, the counts and the badge), beside
// ticking the 1,000 rows' check boxes without events. A card title of 1 MiB fitted into 144 px
// (the number of measurements for 100, 10,000 and 1,000,000 characters reported), beside one
// measurement of the whole title; the 34 x 34 icon copy of a 4000 x 3000 JPEG, beside a bare
// gdk-pixbuf load and scale of the same file.
//
// The widget's day lists over a real model in the temporary home (10,000 to-dos, 1,000 of them
// due today; 1,000 notes changed today of 20 KiB each; an accounting book of 100,000 items, 20 of
// them today), each beside a baseline in the same run: the worker's load beside the two bare model
// reads; an unchanged tick beside comparing the vectors by id and modify_time; the repaint with
// 1,000 rows beside the one with 10 (a bare cairo fill of the surface reported for scale); the
// accounting tick's UI-thread time beside the bare read; a load with one changed to-do at 1,000
// rows until the loop is idle (median; aim: within a 16 ms frame) beside the unchanged load
// measured the same way. A rebuild of both lists is given per row for 100 and 1,000 rows.
// KESTO_BENCH_WIDGET_SMALL=1 makes everything ten times smaller.

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <unistd.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/string_util.h"
#include "bench/bench_home.h"
#include "bench/bench_widget.h"
#include "bench/bill_book.h"
#include "base/framework_thread.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "ui/list_box.h"
#include "ui/tab_box.h"
#include "widget/lists_data.h"
#include "widget/today_lists.h"
#include "platform/fake/fake_backend.h"
#include "platform/window/window.h"
#include "ui/control.h"
#include "ui/dpi_scale.h"
#include "ui/skin_registry.h"
#include "ui/string_helper.h"
#include "ui/string_table.h"
#include "ui/timer_queue.h"
#include "widget/desktop_widget.h"
#include "widget/reminder/remind_widget_new.h"
#include "widget/reminder/resize_image_to_png_34.h"
#include "tests/support/model_settings.h"

namespace {

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace


namespace {

constexpr int kNotices = 1000;

std::map<std::string, double> g_best;  // best seconds per iteration

void Record(const std::string& name, double seconds) {
    auto it = g_best.find(name);
    if (it == g_best.end() || seconds < it->second) g_best[name] = seconds;
}

std::u16string Wide(const std::string& text) {
    std::u16string out;
    ui::StringHelper::Utf8ToUtf16(text.c_str(), out);
    return out;
}

// Reminder times in no particular order, of one fixed format.
std::u16string TimeOf(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "2026-12-12 %02d:%02d", (i * 7919 / 60) % 24, (i * 7919) % 60);
    return Wide(text);
}

// The toolkit over the shipped skins, a recording backend and a hidden pop-up.
class Popup {
public:
    Popup() {
        ui::DpiScale::GetInstance().ResetForTesting();
        ui::SkinRegistry::ResetForTesting();
        ui::StringTable::GetInstance().ResetForTesting();
        ui::TimerQueue::GetInstance().ResetForTesting();
        std::string folder;
        ui::StringHelper::UnicodeToUtf8(vbase::CurrentModuleDirectory(), folder);
        const std::string resources = (std::filesystem::path(folder) / "resources").string() + "/";
        ui::SkinRegistry::Startup(Wide(resources), nullptr, u"themes/default", u"lang/zh_CN");
        owner_ = platform::CreateWindowEx(0, u"#32770", u"", platform::WS_POPUP, 0, 0, 10, 10, {}, nullptr);
        RemindWidgetNew::Scheduler s;
        s.post_delayed = [](vbase::WeakClosure task, int64_t ms) {
            ui::TimerQueue::GetInstance().AddTimer(task.flag(), task.callable(), ms, 1);
        };
        s.post_repeating = [](vbase::WeakClosure task, int64_t ms) {
            ui::TimerQueue::GetInstance().AddTimer(task.flag(), task.callable(), ms, -1);
        };
        s.now = [] { return std::time_t{1797036000}; };
        popup_ = new RemindWidgetNew(owner_, s);
        popup_->CreatePopup();
        fake_.RunUntilIdle();
    }
    ~Popup() {
        platform::DestroyWindow(popup_->GetHWND());
        if (owner_) platform::DestroyWindow(owner_);
        fake_.RunUntilIdle();
        ui::TimerQueue::GetInstance().ResetForTesting();
        ui::SkinRegistry::Shutdown();
        ui::SkinRegistry::ResetForTesting();
    }
    RemindWidgetNew* operator->() { return popup_; }
    RemindWidgetNew* get() { return popup_; }
    platform::FakeBackend& fake() { return fake_; }

private:
    platform::ScopedFakeBackend fake_;
    platform::WindowHandle owner_;
    RemindWidgetNew* popup_ = nullptr;
};

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_AddNotices(benchmark::State& state) {
    for (auto _ : state) {
        Popup popup;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kNotices; ++i) popup->AddTodoNotice(Wide(std::to_string(i)), u"title", TimeOf(i));
        const double s = Seconds(start);
        state.SetIterationTime(s);
        Record("add 1,000 notices", s);
    }
}
BENCHMARK(BM_AddNotices)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AppendRows(benchmark::State& state) {
    for (auto _ : state) {
        Popup popup;
        auto* list = dynamic_cast<ui::ListBox*>(popup->FindControl(u"list"));
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kNotices; ++i) {
            auto* row = new NoticeItem;
            ui::SkinRegistry::BuildBoxFromXml(row, NoticeItem::kSkin, nullptr);
            list->Add(row);
            row->Init(NoticeRecord{Wide(std::to_string(i)), u"title", TimeOf(i)}, [](int) {});
        }
        const double s = Seconds(start);
        state.SetIterationTime(s);
        Record("append 1,000 rows", s);
    }
}
BENCHMARK(BM_AppendRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SelectAll(benchmark::State& state) {
    Popup popup;
    for (int i = 0; i < kNotices; ++i) popup->AddTodoNotice(Wide(std::to_string(i)), u"title", TimeOf(i));
    auto* select_all = dynamic_cast<ui::CheckBox*>(popup->FindControl(u"select_all"));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        select_all->Activate();
        const double s = Seconds(start);
        state.SetIterationTime(s);
        Record("tick select_all", s);
        select_all->Activate();
        popup.fake().RunUntilIdle();
    }
}
BENCHMARK(BM_SelectAll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_TickRowsWithoutEvents(benchmark::State& state) {
    Popup popup;
    for (int i = 0; i < kNotices; ++i) popup->AddTodoNotice(Wide(std::to_string(i)), u"title", TimeOf(i));
    const std::vector<NoticeItem*> rows = popup->Rows();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (NoticeItem* row : rows) row->Check()->Selected(true, false);
        const double s = Seconds(start);
        state.SetIterationTime(s);
        Record("tick 1,000 check boxes", s);
        for (NoticeItem* row : rows) row->Check()->Selected(false, false);
        popup.fake().RunUntilIdle();
    }
}
BENCHMARK(BM_TickRowsWithoutEvents)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);


// A render context with the theme's fonts, as a card's title label measures.
struct Fonts {
    Fonts() {
        ui::SkinRegistry::ResetForTesting();
        std::string folder;
        ui::StringHelper::UnicodeToUtf8(vbase::CurrentModuleDirectory(), folder);
        ui::SkinRegistry::Startup(Wide((std::filesystem::path(folder) / "resources").string() + "/"), nullptr,
                                  u"themes/default", u"lang/zh_CN");
        context = ui::SkinRegistry::CreateRenderContext();
    }
    ~Fonts() {
        context.reset();
        ui::SkinRegistry::Shutdown();
        ui::SkinRegistry::ResetForTesting();
    }
    // As the card measures: texts too long for pango's 32-bit extents count as too wide.
    int Width(const std::u16string& text) {
        if (text.size() > 65536) return INT32_MAX;
        return context->MeasureText(text, u"1", 0x24, 0).GetWidth() - 1;
    }
    int RawWidth(const std::u16string& text) { return context->MeasureText(text, u"1", 0x24, 0).GetWidth() - 1; }
    std::unique_ptr<ui::IRenderContext> context;
};

void BM_FitTitle(benchmark::State& state) {
    Fonts fonts;
    const std::u16string title = std::u16string(state.range(0), u'跑') + u"(1/3)";
    int measured = 0;
    for (auto _ : state) {
        measured = 0;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(remind::FitTitle(title, remind::kTitleWidth, [&](const std::u16string& t) {
            ++measured;
            return fonts.Width(t);
        }));
        const double s = Seconds(start);
        state.SetIterationTime(s);
        if (state.range(0) == 1 << 20) Record("fit a 1 MiB title", s);
    }
    state.counters["measurements"] = measured;
}
BENCHMARK(BM_FitTitle)->Arg(100)->Arg(10000)->Arg(1 << 20)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MeasureWholeTitle(benchmark::State& state) {
    Fonts fonts;
    const std::u16string title = std::u16string(1 << 20, u'跑') + u"(1/3)";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(fonts.RawWidth(title));
        const double s = Seconds(start);
        state.SetIterationTime(s);
        Record("measure the 1 MiB title", s);
    }
}
BENCHMARK(BM_MeasureWholeTitle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A 4000 x 3000 JPEG of a gradient, made once.
const std::string& BigJpeg() {
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() / "kesto_widget_bench_4000x3000.jpg").string();
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4000, 3000);
        guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        for (int y = 0; y < 3000; ++y) {
            for (int x = 0; x < 4000; ++x) {
                guchar* p3 = pixels + y * stride + x * 3;
                p3[0] = static_cast<guchar>(x * 255 / 4000);
                p3[1] = static_cast<guchar>(y * 255 / 3000);
                p3[2] = static_cast<guchar>((x + y) % 256);
            }
        }
        gdk_pixbuf_save(pixbuf, p.c_str(), "jpeg", nullptr, "quality", "90", nullptr);
        g_object_unref(pixbuf);
        return p;
    }();
    return path;
}

void BM_ResizeIcon(benchmark::State& state) {
    const std::string target = BigJpeg() + "_34_34.png";
    for (auto _ : state) {
        std::filesystem::remove(target);
        const auto start = std::chrono::steady_clock::now();
        resize_image_to_png_34(vbase::Utf8ToUtf16(BigJpeg()), vbase::Utf8ToUtf16(target));
        const double s = Seconds(start);
        state.SetIterationTime(s);
        Record("34 x 34 copy of a JPEG", s);
    }
    std::filesystem::remove(target);
}
BENCHMARK(BM_ResizeIcon)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PixbufLoadAndScale(benchmark::State& state) {
    BigJpeg();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(BigJpeg().c_str(), nullptr);
        GdkPixbuf* small = gdk_pixbuf_scale_simple(pixbuf, 34, 34, GDK_INTERP_HYPER);
        const double s = Seconds(start);
        g_object_unref(small);
        g_object_unref(pixbuf);
        state.SetIterationTime(s);
        Record("gdk-pixbuf load and scale", s);
    }
}
BENCHMARK(BM_PixbufLoadAndScale)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// The desktop widget's idle second beside one full repaint; non-zero when it could not run.
int DesktopWidgetIdle() {
    platform::ScopedFakeBackend fake;
    ui::SkinRegistry::Startup(vbase::CurrentModuleDirectory() + u"resources/", nullptr, u"themes/default",
                              u"lang/zh_CN");
    DesktopWidgetWndEx::SetBrowserFactory([] { return new ui::Control(); });
    auto* widget = new DesktopWidgetWndEx();
    widget->SetWaitForTesting([](int32_t, bool) {});
    const platform::WindowHandle hwnd =
        widget->Create({}, DesktopWidgetWndEx::kClassName, 0xCE0000, platform::WS_EX_TOOLWINDOW, true);
    if (!hwnd) {
        std::fprintf(stderr, "the widget was not made\n");
        return 1;
    }
    platform::ShowWindow(hwnd, platform::SW_SHOW);
    fake.Leave(hwnd, {100, 900});  // the pointer elsewhere; the widget away from every edge
    fake.RunUntilIdle();
    fake.AdvanceClock(3000);  // settle: first ticks, first paints

    constexpr int kRounds = 15;
    std::vector<double> repaint;
    std::vector<double> second;
    for (int i = 0; i < kRounds; ++i) {
        double t = ThreadCpuMs();
        widget->GetRoot()->Invalidate();
        const int painted = fake.RunUntilIdle();
        repaint.push_back(ThreadCpuMs() - t);
        if (painted == 0) {
            std::fprintf(stderr, "the repaint painted nothing\n");
            return 1;
        }

        t = ThreadCpuMs();
        fake.AdvanceClock(1000);
        second.push_back(ThreadCpuMs() - t);
    }
    const double r = Median(repaint);
    const double s = Median(second);
    std::printf("\n%-34s %10s\n", "operation", "median ms");
    std::printf("%-34s %10.3f\n", "one full repaint (baseline)", r);
    std::printf("%-34s %10.3f\n", "one second of a shown widget", s);
    std::printf("%-34s %10.2f (aim <= 1.00)%s\n", "ratio", s / r, s <= r ? "" : "  MISSED");
    platform::DestroyWindow(hwnd);
    fake.RunUntilIdle();
    ui::TimerQueue::GetInstance().ResetForTesting();
    ui::SkinRegistry::Shutdown();
    return 0;
}

namespace {

double WallMs(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

template <typename F>
double BestMs(int rounds, F&& f) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) best = std::min(best, f());
    return best;
}

// The model filled for the lists; false when a write failed.
bool FillListsModel(std::time_t now, int todos, int notes, int64_t bills, std::string& why) {
    ModelError e;
    const desk_widget::DayBounds day = desk_widget::TodayBounds(now);
    const std::string content(20 << 10, 'c');
    for (int i = 0; i < notes; ++i) {
        Kesto::FileObject note;
        note.id = "note" + std::to_string(i);
        note.title = "note title " + std::to_string(i);
        note.parent_id = "0000000000000000";
        note.create_time = note.modify_time = day.start + 60 + i;
        note.content = "<p>" + content + "</p>";
        note.del_parent_id = "";
        note.check_sum = "";
        note.usn = 0;
        if (!MExports::create_file_with_obj(note, e)) return why = "note: " + e.message, false;
    }
    for (int i = 0; i < todos; ++i) {
        TodoObj todo;
        todo.id = "todo" + std::to_string(i);
        todo.name = "to-do " + std::to_string(i);
        todo.parent_id = "0000000000000000";
        todo.content = "<p>first</p>second";
        // One in ten due today, the others spread over the days before.
        todo.end_time = i % 10 == 0 ? day.start + 3600 + i : day.start - 86400 * (1 + i % 300);
        todo.create_time = todo.modify_time = todo.end_time - 100;
        todo.template_ = "";
        todo.del_parent_id = "";
        todo.priority = 0;
        todo.notice_time = 0;
        todo.notice_interval = 0;
        todo.usn = 0;
        TodoObj stored;
        if (!MExports::todo_item_create_by_remote(todo, stored, e)) return why = "to-do: " + e.message, false;
    }
    bool ok = true;
    kesto::bench::fill_bill_book(bills, [&](kesto::bench::BillPiece piece, const std::string& text) {
        switch (piece) {
        case kesto::bench::BillPiece::kBooks: ok = ok && MExports::insert_update_bill_book_by_arr(text, e); break;
        case kesto::bench::BillPiece::kBudgets: ok = ok && MExports::insert_update_bill_budget_by_arr(text, e); break;
        case kesto::bench::BillPiece::kCategories: break;
        case kesto::bench::BillPiece::kItems: ok = ok && MExports::insert_update_bill_item_by_arr(text, e); break;
        }
    });
    Json::Value today(Json::arrayValue);
    for (int i = 0; i < 20; ++i) {
        char time[32];
        std::snprintf(time, sizeof time, "%s %02d:%02d:00", desk_widget::DayText(now).c_str(), 8 + i / 4, i * 3);
        Json::Value item;
        item["id"] = "today" + std::to_string(i);
        item["bill_book_id"] = "b1";
        item["bill_category_id"] = "c" + std::to_string(i % 10);
        item["type"] = i % 2;
        item["money"] = Json::Int64(1250 + i);
        item["remark"] = "lunch " + std::to_string(i);
        item["record_time"] = time;
        item["create_time"] = time;
        today.append(item);
    }
    ok = ok && MExports::insert_update_bill_item_by_arr(Json::FastWriter().write(today), e);
    if (!ok) why = "accounting: " + e.message;
    return ok;
}

// The lists' figures; non-zero when they could not be measured.
int WidgetListsFigures() {
    const bool small = std::getenv("KESTO_BENCH_WIDGET_SMALL") && std::string(std::getenv("KESTO_BENCH_WIDGET_SMALL")) == "1";
    const int scale = small ? 10 : 1;
    const int kTodos = 10000 / scale, kNotes = 1000 / scale;
    const int64_t kBills = 100000 / scale;
    const int kMany = 1000 / scale;  // rows of the large rebuild and repaint

    platform::ScopedFakeBackend fake;
    ui::TimerQueue::GetInstance().ResetForTesting();
    ui::SkinRegistry::ResetForTesting();
    ui::SkinRegistry::Startup(vbase::CurrentModuleDirectory() + u"resources/", nullptr, u"themes/default",
                              u"lang/zh_CN");
    if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    std::string folder;
    ui::StringHelper::UnicodeToUtf8(vbase::CurrentModuleDirectory(), folder);
    const std::string data = (std::filesystem::temp_directory_path() / ("kesto_widget_lists_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(data);
    MExports::set_app_data_dir(data);
    if (!MExports::set_user_id("61900")) {
        std::fprintf(stderr, "no user\n");
        return 1;
    }
    const std::time_t now = std::time(nullptr);
    std::string why;
    const auto fill_start = std::chrono::steady_clock::now();
    if (!FillListsModel(now, kTodos, kNotes, kBills, why)) {
        std::fprintf(stderr, "the model was not filled: %s\n", why.c_str());
        return 1;
    }
    std::printf("\nlists data: %d to-dos, %d notes of 20 KiB, %lld accounting items, made in %.1f s\n", kTodos, kNotes,
                static_cast<long long>(kBills), WallMs(fill_start) / 1000);

    vbase::FrameworkThread worker("deskWidgetTaskThread");
    if (!worker.Start()) return 1;
    DesktopWidgetWndEx::SetBrowserFactory([] { return new ui::Control(); });
    const kesto::bench::ShownWidget shown = kesto::bench::ShowWidget(now, worker.message_loop()->proxy());
    if (!shown.hwnd) return 1;
    DesktopWidgetWndEx* const widget = shown.widget;
    desk_widget::TodayLists* const lists = shown.lists;
    const platform::WindowHandle hwnd = shown.hwnd;
    fake.Leave(hwnd, {100, 900});
    fake.RunUntilIdle();
    auto flush = [&] {
        for (int round = 0; round < 2; ++round) {
            auto done = std::make_shared<std::promise<void>>();
            std::future<void> f = done->get_future();
            if (worker.message_loop()->proxy()->PostTask([done] { done->set_value(); })) f.wait();
            fake.RunUntilIdle();
        }
    };

    // The worker's load against the two bare reads.
    std::vector<Kesto::FileObject> notes;
    std::vector<TodoObj> todos;
    const double load = BestMs(5, [&] {
        notes.clear();
        todos.clear();
        const auto t = std::chrono::steady_clock::now();
        desk_widget::LoadNotesAndTodos(now, notes, todos);
        return WallMs(t);
    });
    const double reads = BestMs(5, [&] {
        std::vector<Kesto::FileObject> n;
        std::vector<TodoObj> d;
        ModelError e;
        const auto t = std::chrono::steady_clock::now();
        MExports::get_widget_notes(n, e);
        MExports::todo_item_find_all(false, d, e);
        return WallMs(t);
    });

    // A rebuild of both lists with `rows` rows (half notes, half to-dos), UI thread until idle.
    auto rebuild = [&](int rows) {
        return BestMs(3, [&] {
            lists->ResetForTesting();
            lists->FillLists(nullptr, nullptr);
            fake.RunUntilIdle();
            lists->ResetForTesting();
            std::vector<Kesto::FileObject> n(notes.begin(), notes.begin() + std::min<size_t>(notes.size(), rows / 2));
            std::vector<TodoObj> d(todos.begin(), todos.begin() + std::min<size_t>(todos.size(), rows - n.size()));
            const double t = ThreadCpuMs();
            lists->FillLists(&n, &d);
            fake.RunUntilIdle();
            return ThreadCpuMs() - t;
        });
    };
    auto* list_tasks = dynamic_cast<ui::ListBox*>(widget->FindControl(u"list_tasks"));
    auto* list_notes = dynamic_cast<ui::ListBox*>(widget->FindControl(u"list_notes"));
    auto repaint = [&] {
        return Median([&] {
            std::vector<double> v;
            for (int i = 0; i < 15; ++i) {
                const double t = ThreadCpuMs();
                widget->GetRoot()->Invalidate();
                fake.RunUntilIdle();
                v.push_back(ThreadCpuMs() - t);
            }
            return v;
        }());
    };
    const int kFew = 100 / scale;
    const double rebuild_few = rebuild(kFew);
    const double rebuild_many = rebuild(kMany);
    // The repaint with every one of today's to-dos on the shown page (1,000), then with 10.
    {
        lists->ResetForTesting();
        std::vector<Kesto::FileObject> n(notes.begin(), notes.begin() + std::min<size_t>(notes.size(), kMany));
        std::vector<TodoObj> d(todos.begin(), todos.begin() + std::min<size_t>(todos.size(), kMany));
        lists->FillLists(&n, &d);
        fake.RunUntilIdle();
    }
    const int shown_rows = list_tasks ? list_tasks->GetCount() : 0;
    const double repaint_many = repaint();
    {
        lists->ResetForTesting();
        std::vector<Kesto::FileObject> n(notes.begin(), notes.begin() + std::min<size_t>(notes.size(), 10));
        std::vector<TodoObj> d(todos.begin(), todos.begin() + std::min<size_t>(todos.size(), 10));
        lists->FillLists(&n, &d);
        fake.RunUntilIdle();
    }
    const double repaint_few = repaint();
    double fill = 0;
    if (cairo_surface_t* surface = fake.BackingSurface(hwnd)) {
        const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
        cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        fill = BestMs(15, [&] {
            const double t = ThreadCpuMs();
            cairo_t* cr = cairo_create(copy);
            cairo_set_source_rgb(cr, 0.2, 0.3, 0.4);
            cairo_paint(cr);
            cairo_destroy(cr);
            cairo_surface_flush(copy);
            return ThreadCpuMs() - t;
        });
        cairo_surface_destroy(copy);
    }

    // An unchanged tick: the shown lists hold every note and today's to-dos; the same vectors again.
    lists->ResetForTesting();
    {
        auto n = notes;
        auto d = todos;
        lists->FillLists(&n, &d);
        fake.RunUntilIdle();
    }
    ui::Control* first_row = list_notes && list_notes->GetCount() > 0 ? list_notes->GetItemAt(0) : nullptr;
    const double tick = BestMs(20, [&] {
        auto n = notes;
        auto d = todos;
        const double t = ThreadCpuMs();
        lists->FillLists(&n, &d);
        const double spent = ThreadCpuMs() - t;
        fake.RunUntilIdle();
        return spent;
    });
    const bool kept = list_notes && list_notes->GetCount() > 0 && list_notes->GetItemAt(0) == first_row;
    // The UI thread's work for one load until the loop is idle (the list's layout and the
    // repaint included), median of 21: one to-do of the shown ones changed (its name and
    // modify_time, as a rename from the page does), beside the same load unchanged.
    auto load_until_idle = [&](int runs, bool change) {
        std::vector<double> v;
        for (int run = 0; run < runs; ++run) {
            auto n = notes;
            auto d = todos;
            if (change && !d.empty()) {
                TodoObj& todo = d[d.size() / 2];
                todo.name = "renamed " + std::to_string(run);
                todo.modify_time += 1 + run;
            }
            const double t = ThreadCpuMs();
            lists->FillLists(&n, &d);
            fake.RunUntilIdle();
            v.push_back(ThreadCpuMs() - t);
        }
        return Median(v);
    };
    const double refresh_one = load_until_idle(21, true);
    const bool refresh_kept = list_notes && list_notes->GetCount() > 0 && list_notes->GetItemAt(0) == first_row;
    // Back to the records as stored, then the unchanged load measured the same way.
    {
        auto n = notes;
        auto d = todos;
        lists->FillLists(&n, &d);
        fake.RunUntilIdle();
    }
    const double unchanged_idle = load_until_idle(21, false);
    const double compare = BestMs(20, [&] {
        const auto n = notes;
        const auto d = todos;
        const double t = ThreadCpuMs();
        bool same = n.size() == notes.size() && d.size() == todos.size();
        for (size_t i = 0; same && i < n.size(); ++i) same = n[i].id == notes[i].id && n[i].modify_time == notes[i].modify_time;
        for (size_t i = 0; same && i < d.size(); ++i) same = d[i].id == todos[i].id && d[i].modify_time == todos[i].modify_time;
        benchmark::DoNotOptimize(same);
        return ThreadCpuMs() - t;
    });
    // What a tick cannot avoid on this thread: one of the two sets of vectors is freed.
    const double free_set = BestMs(20, [&] {
        auto n = std::make_unique<std::vector<Kesto::FileObject>>(notes);
        auto d = std::make_unique<std::vector<TodoObj>>(todos);
        const double t = ThreadCpuMs();
        n.reset();
        d.reset();
        return ThreadCpuMs() - t;
    });

    // The accounting tick: the UI thread's part (the post, then applying the read) against the bare read.
    auto* list_account = dynamic_cast<ui::ListBox*>(widget->FindControl(u"list_account"));
    lists->LoadTodayBills();
    flush();
    const int bill_rows = list_account ? list_account->GetCount() : 0;
    const double bill_tick = BestMs(10, [&] {
        double ui_ms = 0;
        double t = ThreadCpuMs();
        lists->LoadTodayBills();
        ui_ms += ThreadCpuMs() - t;
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> f = done->get_future();
        if (worker.message_loop()->proxy()->PostTask([done] { done->set_value(); })) f.wait();
        t = ThreadCpuMs();
        fake.RunUntilIdle();
        ui_ms += ThreadCpuMs() - t;
        return ui_ms;
    });
    const double bill_read = BestMs(10, [&] {
        std::vector<BillItemObj> items;
        ModelError e;
        const auto t = std::chrono::steady_clock::now();
        MExports::billitem_find_all_by_date(desk_widget::DayText(now), 1, items, e);
        return WallMs(t);
    });

    std::printf("\n%-40s %10s %-36s %10s %7s %6s\n", "lists: operation", "ms", "baseline", "ms", "ratio", "aim");
    auto row = [](const char* op, double a, const char* base, double b, double aim) {
        const double ratio = b > 0 ? a / b : 0;
        std::printf("%-40s %10.3f %-36s %10.3f %7.3f %6.2f%s\n", op, a, base, b, ratio, aim, ratio <= aim ? "" : "  MISSED");
    };
    row("worker load (group, filter, sort)", load, "get_widget_notes + todo_item_find_all", reads, 1.2);
    row("unchanged tick (FillLists, UI)", tick, "compare vectors by id, modify_time", compare, 2.0);
    const int today_todos = list_tasks ? list_tasks->GetCount() : 0;
    std::printf("%-40s %10.3f %-36s %10.3f %7.1f  %s\n",
                ("one row changed, " + std::to_string(today_todos) + " to-dos (median)").c_str(), refresh_one,
                "unchanged load, until idle (median)", unchanged_idle, unchanged_idle > 0 ? refresh_one / unchanged_idle : 0,
                refresh_one <= 16.0 ? "within a 16 ms frame" : "  MISSED: over a 16 ms frame");
    row(("rebuild of both lists, " + std::to_string(kMany) + " rows").c_str(), rebuild_many,
        ("rebuild of both lists, " + std::to_string(kFew) + " rows").c_str(), rebuild_few, 12.0);
    std::printf("%-40s %10.4f %-36s %10.4f\n", "  per row", rebuild_many / kMany, "  per row", rebuild_few / kFew);
    row(("repaint, " + std::to_string(shown_rows) + " to-do rows").c_str(), repaint_many, "repaint, 10 to-do rows",
        repaint_few, 1.5);
    std::printf("%-40s %10.3f\n", "bare cairo fill of the surface", fill);
    std::printf("%-40s %10.3f\n", "freeing one set of the vectors", free_set);
    row("accounting tick, UI thread", bill_tick, "billitem_find_all_by_date", bill_read, 0.1);
    std::printf("loaded %zu notes, %zu to-dos for today; unchanged tick kept the rows: %s; one changed row kept the "
                "others: %s; %d accounting rows\n",
                notes.size(), todos.size(), kept ? "yes" : "NO", refresh_kept ? "yes" : "NO", bill_rows);

    platform::DestroyWindow(hwnd);
    fake.RunUntilIdle();
    worker.Stop();
    ui::TimerQueue::GetInstance().ResetForTesting();
    ui::SkinRegistry::Shutdown();
    ui::SkinRegistry::ResetForTesting();
    DesktopWidgetWndEx::SetBrowserFactory(nullptr);
    MExports::set_user_id("");
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    kesto::bench::BenchHome home("widget");
    const int widget_result = DesktopWidgetIdle();
    const int lists_result = WidgetListsFigures();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    struct Pair {
        const char* operation;
        const char* baseline;
        double aim;
    };
    const Pair pairs[] = {
        {"add 1,000 notices", "append 1,000 rows", 3.0},
        {"tick select_all", "tick 1,000 check boxes", 2.0},
        {"fit a 1 MiB title", "measure the 1 MiB title", 25.0},
        {"34 x 34 copy of a JPEG", "gdk-pixbuf load and scale", 1.1},
    };
    std::printf("\n%-24s %10s %-24s %10s %7s %6s\n", "operation", "best ms", "baseline", "best ms", "ratio", "aim");
    for (const Pair& p : pairs) {
        if (!g_best.count(p.operation) || !g_best.count(p.baseline)) continue;
        const double op = g_best[p.operation];
        const double base = g_best[p.baseline];
        const double ratio = base > 0 ? op / base : 0;
        std::printf("%-24s %10.3f %-24s %10.3f %7.2f %6.1f%s\n", p.operation, op * 1000, p.baseline, base * 1000, ratio,
                    p.aim, ratio <= p.aim ? "" : "  MISSED");
    }
    return widget_result != 0 ? widget_result : lists_result;
}
