// The program's own windows built from mutated skins on the recording backend: the desktop widget
// with its lists filled from a real store and emptied again, the reminder pop-up with rows added,
// selected and cleared, the first-run guide paged through to its end. Each is built, driven, laid
// out, painted and destroyed without a crash or a sanitizer report. The main window's builder
// needs the web engine: its skin is built into a toolkit window (a plain control in the page's
// place) whose header is fitted to widths as the main window fits it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/login/guide_ui.h"
#include "app/shell/main_form.h"
#include "base/config/app_config.h"
#include "base/config/user_info_store.h"
#include "base/framework_thread.h"
#include "base/string_util.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "platform/fake/fake_backend.h"
#include "platform/window/keys.h"
#include "platform/window/messages.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"
#include "tests/support/local_time.h"
#include "tests/support/log_capture.h"
#include "tests/support/message_recorder.h"
#include "tests/support/model_settings.h"
#include "tests/support/test_env.h"
#include "tests/ui/skin_mutator.h"
#include "tests/ui/ui_test_util.h"
#include "ui/box.h"
#include "ui/option.h"
#include "ui/skin_registry.h"
#include "ui/string_table.h"
#include "ui/tab_box.h"
#include "ui/timer_queue.h"
#include "widget/desktop_widget.h"
#include "widget/reminder/remind_widget_new.h"
#include "widget/today_lists.h"

namespace {

namespace fs = std::filesystem;
using ui::test::Mutation;
using ui::test::MutationName;

enum class Kind { kWidget, kPopup, kGuide, kMain };

const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::kWidget: return "widget";
    case Kind::kPopup: return "pop-up";
    case Kind::kGuide: return "guide";
    case Kind::kMain: return "main window";
    }
    return "";
}

// The skin folder of each window; global.xml is mutated for all of them too.
const char* KindFolder(Kind kind) {
    switch (kind) {
    case Kind::kWidget: return "desktop_widget/";
    case Kind::kPopup: return "remind_widget/";
    case Kind::kGuide: return "guideui/";
    case Kind::kMain: return "cef/";
    }
    return "";
}

using kesto::test::TodayAt;

// The main window's skin, with a plain control where the page goes.
class MainSkinWindow : public ui::WindowImplBase {
public:
    std::u16string WindowClassName() const override { return u"KestoSkinFuzzMainForm"; }
    std::u16string GetSkinFolder() override { return u"cef"; }
    std::u16string GetSkinFile() override { return u"daiban.xml"; }
    ui::Control* CreateControl(const std::u16string& class_name) override {
        return class_name == u"CefControl" ? new ui::Control() : nullptr;
    }
};

class WindowsSkinFuzzTest : public ::testing::Test, protected ui::test::SkinMutator {
protected:
    void SetUp() override {
        ui::test::ResetToolkit();
        const fs::path installed = fs::path(vbase::Utf16ToUtf8(vbase::CurrentModuleDirectory())) / "resources";
        ASSERT_TRUE(fs::is_directory(installed / "themes" / "default")) << installed;
        fs::create_directories(resources_ / "themes");
        fs::copy(installed / "themes" / "default", resources_ / "themes" / "default", fs::copy_options::recursive);
        if (fs::is_directory(installed / "lang")) fs::copy(installed / "lang", resources_ / "lang", fs::copy_options::recursive);
        Load(resources_ / "themes" / "default");
        for (const std::string& file : files_) {
            for (Kind kind : {Kind::kWidget, Kind::kPopup, Kind::kGuide}) {
                if (file.rfind(KindFolder(kind), 0) == 0 || file == "global.xml") files_of_[kind].push_back(file);
            }
            // Only its own skin: the others of its folder are other windows', and global.xml has
            // its share in the other windows' rounds.
            if (file == ui::test::kMainSkin) files_of_[Kind::kMain].push_back(file);
        }
        previous_hook_ = platform::SetMessageBoxHook(
            [](platform::WindowHandle, std::u16string_view, std::u16string_view, uint32_t) { return platform::IDOK; });
        DesktopWidgetWndEx::SetBrowserFactory([] { return new ui::Control(); });
        DesktopWidgetWndEx::SetLinkOpener([](const std::string&) {});
        AppConfig::instance().set("locked", "0");
        UserInfoStore::reset_for_testing();
        if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
        MExports::set_app_data_dir(data_.str());
        ASSERT_TRUE(MExports::set_user_id("61009"));
        FillStore();
        ASSERT_TRUE(worker_.Start());
        platform::WindowClass wc;
        wc.name = u"KestoSkinFuzzMain";
        wc.procedure = &kesto_test::RecorderProc;
        platform::RegisterClass(wc);
        main_ = platform::CreateWindowEx(0, wc.name, u"main", platform::WS_POPUP, 0, 0, 100, 100, {}, nullptr);
    }
    void TearDown() override {
        platform::DestroyWindow(main_);
        fake_.RunUntilIdle();
        worker_.Stop();
        platform::SetMessageBoxHook(previous_hook_);
        ui::TimerQueue::GetInstance().ResetForTesting();
        ui::SkinRegistry::Shutdown();
        ui::SkinRegistry::ResetForTesting();
        ui::StringTable::GetInstance().ResetForTesting();
        DesktopWidgetWndEx::SetBrowserFactory(nullptr);
        MExports::set_user_id("");
        kesto_test::RecordedAppMessages().clear();
    }

    // Notes, to-dos and bills of today, so every list of the widget has rows to fill.
    static void FillStore() {
        ModelError e;
        for (int i = 0; i < 3; ++i) {
            Kesto::FileObject note;
            note.id = "note" + std::to_string(i);
            note.title = "note " + std::to_string(i);
            note.parent_id = "0000000000000000";
            note.create_time = note.modify_time = std::time(nullptr) - 60 * i;
            note.content = "body";
            MExports::create_file_with_obj(note, e);
            TodoObj todo;
            todo.id = "todo" + std::to_string(i);
            todo.name = "todo " + std::to_string(i);
            todo.parent_id = "0000000000000000";
            todo.content = "<p>first</p>second";
            todo.end_time = std::time(nullptr) + 3600;
            todo.create_time = todo.modify_time = todo.end_time - 100;
            TodoObj stored;
            MExports::todo_item_create_by_remote(todo, stored, e);
        }
        MExports::insert_update_bill_book_by_arr(R"([{"id":"book1","name":"book","is_default":1}])", e);
        for (int i = 0; i < 3; ++i) {
            MExports::insert_update_bill_item_by_arr(R"([{"id":"bill)" + std::to_string(i) +
                                                         R"(","bill_book_id":"book1","record_time":")" + TodayAt(7 + i, 8) +
                                                         R"(","money":1250,"type":)" + std::to_string(i % 2) +
                                                         R"(,"deleted":0,"remark":"r"}])",
                                                     e);
        }
    }

    // Every task posted to the widget's worker so far has run and its messages are handled.
    void Flush() {
        for (int round = 0; round < 2; ++round) {
            auto done = std::make_shared<std::promise<void>>();
            std::future<void> f = done->get_future();
            if (worker_.message_loop() && worker_.message_loop()->proxy()->PostTask([done] { done->set_value(); })) f.wait();
            fake_.RunUntilIdle();
        }
    }

    // A click on the control of that name, when the window has one and shows it.
    void Click(platform::WindowHandle h, ui::Window* window, const char16_t* name) {
        if (!platform::IsWindow(h)) return;
        ui::Control* control = window->FindControl(name);
        if (!control) return;
        if (auto* option = dynamic_cast<ui::Option*>(control)) {
            option->Selected(true, true);
        } else {
            control->Activate();
        }
        fake_.RunUntilIdle();
    }

    // The events of controls whose skin events name each other, raised once each.
    void RaiseLoops(platform::WindowHandle h, ui::Window* window) {
        for (const std::string& name : loop_names_) {
            if (!platform::IsWindow(h)) return;
            Click(h, window, vbase::Utf8ToUtf16(name).c_str());
        }
    }

    void Paint(platform::WindowHandle h) {
        if (!platform::IsWindow(h)) return;
        platform::ShowWindow(h, platform::SW_SHOW);
        platform::InvalidateRect(h, nullptr, false);
        fake_.RunUntilIdle();
        platform::MoveWindow(h, 0, 0, 1000, 40, true);
        fake_.RunUntilIdle();
    }

    void BuildWidget() {
        auto* widget = new DesktopWidgetWndEx();
        auto lists = std::make_unique<desk_widget::TodayLists>([] { return std::time(nullptr); });
        desk_widget::TodayLists* today = lists.get();
        widget->SetLists(std::move(lists));
        widget->SetMainWindow(main_);
        widget->SetWaitForTesting([](int32_t, bool) {});
        const platform::WindowHandle h =
            widget->Create({}, DesktopWidgetWndEx::kClassName, 0xCE0000, platform::WS_EX_TOOLWINDOW, true);
        if (!h) return;
        widget->SetTaskLoop(worker_.message_loop()->proxy());
        Paint(h);
        RaiseLoops(h, widget);
        // Every list filled, its page shown, then the bills emptied and filled by their options.
        for (int round = 0; round < 2 && platform::IsWindow(h); ++round) {
            today->PostListLoad();
            today->LoadTodayBills();
            Flush();
            for (int page = 0; page < 4 && platform::IsWindow(h); ++page) {
                if (auto* tab = dynamic_cast<ui::TabBox*>(widget->FindControl(u"tab_show_lists"))) tab->SelectItem(page);
                fake_.RunUntilIdle();
            }
            Click(h, widget, u"opt_income");
            today->LoadTodayBills();
            Flush();
            Click(h, widget, u"opt_expand");
            today->LoadTodayBills();
            Flush();
        }
        if (platform::IsWindow(h)) {
            for (const char16_t* list : {u"list_notes", u"list_tasks", u"list_account"}) {
                if (auto* box = dynamic_cast<ui::Box*>(widget->FindControl(list))) rows_ += box->GetCount();
            }
        }
        Paint(h);
        if (platform::IsWindow(h)) platform::DestroyWindow(h);
        Flush();
    }

    void BuildPopup() {
        RemindWidgetNew::Scheduler s;
        s.post_delayed = [](vbase::WeakClosure task, int64_t ms) {
            ui::TimerQueue::GetInstance().AddTimer(task.flag(), task.callable(), ms, 1);
        };
        s.post_repeating = [](vbase::WeakClosure task, int64_t ms) {
            ui::TimerQueue::GetInstance().AddTimer(task.flag(), task.callable(), ms, -1);
        };
        s.now = [] { return std::time(nullptr); };
        auto* popup = new RemindWidgetNew(main_, s);
        if (!popup->CreatePopup()) return;
        const platform::WindowHandle h = popup->GetHWND();
        fake_.RunUntilIdle();
        RaiseLoops(h, popup);
        for (const char16_t* id : {u"a", u"b", u"c"}) {
            if (platform::IsWindow(h)) popup->AddTodoNotice(id, u"a notice", u"08:00");
        }
        fake_.RunUntilIdle();
        for (const char16_t* name : {u"pt_daka", u"pt_todo", u"select_all", u"select_all", u"pt_0", u"btn_todo"}) {
            Click(h, popup, name);
        }
        Paint(h);
        if (platform::IsWindow(h)) popup->ClearAll();
        fake_.RunUntilIdle();
        if (platform::IsWindow(h)) platform::DestroyWindow(h);
        fake_.RunUntilIdle();
    }

    void BuildGuide() {
        auto* guide = new GuidUI();
        const platform::WindowHandle h = guide->Create(main_, GuidUI::kClassName, platform::WS_POPUP, 0, false);
        if (!h) return;
        Paint(h);
        RaiseLoops(h, guide);
        // Paged through to its end by Tab, which closes it.
        for (int i = 0; i < 9 && platform::IsWindow(h); ++i) {
            platform::SendMessage(h, platform::WM_KEYDOWN, platform::VK_TAB, 0);
            fake_.RunUntilIdle();
        }
        if (platform::IsWindow(h)) platform::DestroyWindow(h);
        fake_.RunUntilIdle();
    }

    void BuildMain() {
        auto* form = new MainSkinWindow();
        const platform::WindowHandle h =
            form->Create({}, u"main", platform::WS_POPUP | platform::WS_VISIBLE, 0, false, ui::Rect(0, 0, 1000, 600));
        if (!h) return;
        fake_.RunUntilIdle();
        RaiseLoops(h, form);
        // The client widths a WM_SIZE can carry, from none to the most.
        for (int32_t width : {0, 120, 1000, 65535}) {
            if (!platform::IsWindow(h)) break;
            shell::FitHeader(*form, width);
            fake_.RunUntilIdle();
        }
        Paint(h);
        if (platform::IsWindow(h)) platform::DestroyWindow(h);
        fake_.RunUntilIdle();
    }

    // One round: the mutations of a file of the window's skins (or global.xml), the toolkit
    // started over the theme, the window built and driven.
    void Round(Kind kind, const std::vector<Mutation>& mutations, std::mt19937& random) {
        const std::string file = Pick(files_of_[kind], random);
        std::string names;
        for (Mutation m : mutations) names += std::string(names.empty() ? "" : " + ") + MutationName(m);
        SCOPED_TRACE(names + " of " + file + " in the " + KindName(kind) + " (round " + std::to_string(mutations_) + ")");
        Restore();
        loop_names_.clear();
        for (Mutation m : mutations) Mutate(m, file, random);
        ++mutations_;
        ui::TimerQueue::GetInstance().ResetForTesting();
        ui::SkinRegistry::ResetForTesting();
        ui::StringTable::GetInstance().ResetForTesting();
        kesto::test::LogCapture log;
        ui::SkinRegistry::Startup(vbase::Utf8ToUtf16(resources_.string() + "/"), nullptr, u"themes/default", u"lang/zh_CN");
        switch (kind) {
        case Kind::kWidget: BuildWidget(); break;
        case Kind::kPopup: BuildPopup(); break;
        case Kind::kGuide: BuildGuide(); break;
        case Kind::kMain: BuildMain(); break;
        }
        ++builds_;
        for (const std::string& record : log.records()) {
            refusals_ += record.find("MarkupBuilder") != std::string::npos;
            event_refusals_ += record.find("Control::DispatchEvent") != std::string::npos;
        }
    }

    void Report() const {
        std::printf("windows skin fuzz: %zu files, %d mutations, %d builds, %d refusals, %d events refused, %d widget rows\n",
                    files_.size(), mutations_, builds_, refusals_, event_refusals_, rows_);
    }

    platform::ScopedFakeBackend fake_;
    kesto::test::TempDir dir_;
    fs::path resources_ = dir_ / "resources";
    kesto::test::TempDir data_;
    vbase::FrameworkThread worker_{"deskWidgetTaskThread"};
    platform::WindowHandle main_;
    platform::MessageBoxHook previous_hook_;
    std::map<Kind, std::vector<std::string>> files_of_;
    int mutations_ = 0;
    int builds_ = 0;
    int refusals_ = 0;
    int event_refusals_ = 0;
    int rows_ = 0;  // rows the widget's lists held after their loads
};

// The sanitizer build's share: each kind of mutation once in each window.
TEST_F(WindowsSkinFuzzTest, ShortRound) {
    std::mt19937 random(85);
    for (Kind kind : {Kind::kWidget, Kind::kPopup, Kind::kGuide, Kind::kMain}) {
        for (int m = 0; m < static_cast<int>(Mutation::kCount); ++m) Round(kind, {static_cast<Mutation>(m)}, random);
    }
    Report();
}

// The main window's header with paddings, gaps and widths at the ends of 32 bits: its room
// saturates, so the middle buttons all give way (or all stay) instead of a sum wrapping around.
TEST_F(WindowsSkinFuzzTest, MainHeaderFitsWithSizesAtTheEndsOf32Bits) {
    struct Case {
        const char* name;
        const char16_t* padding;
        const char16_t* gap;
        const char16_t* app_width;
        const char16_t* caption_width;  // of each of the window's buttons
        bool middle_shown;
    };
    const Case cases[] = {
        {"largest paddings", u"2147483647,0,2147483647,0", u"4", u"72", u"30", false},
        {"largest gap", u"8,0,0,0", u"2147483647", u"72", u"30", false},
        {"largest widths", u"8,0,0,0", u"4", u"2147483647", u"2147483647", false},
        {"smallest paddings", u"-2147483648,0,-2147483648,0", u"4", u"72", u"30", true},
    };
    ui::SkinRegistry::ResetForTesting();
    ui::StringTable::GetInstance().ResetForTesting();
    ui::SkinRegistry::Startup(vbase::Utf8ToUtf16(resources_.string() + "/"), nullptr, u"themes/default", u"lang/zh_CN");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* form = new MainSkinWindow();
        const platform::WindowHandle h =
            form->Create({}, u"main", platform::WS_POPUP | platform::WS_VISIBLE, 0, false, ui::Rect(0, 0, 1000, 600));
        ASSERT_TRUE(h);
        fake_.RunUntilIdle();
        auto* header = dynamic_cast<ui::Box*>(form->FindControl(u"header"));
        auto* caption = dynamic_cast<ui::Box*>(form->FindControl(u"caption_buttons"));
        ui::Control* app = form->FindControl(u"btn_app");
        ASSERT_TRUE(header && caption && app);
        header->SetAttribute(u"padding", c.padding);
        header->SetAttribute(u"childmargin", c.gap);
        app->SetAttribute(u"width", c.app_width);
        for (int i = 0; i < caption->GetCount(); ++i) caption->GetItemAt(static_cast<size_t>(i))->SetAttribute(u"width", c.caption_width);
        for (int32_t width : {0, 1000, 65535}) {
            shell::FitHeader(*form, width);
            for (const char16_t* name : {u"btn_dev_tool", u"btn_widget", u"btn_feedback", u"btn_kefu"}) {
                EXPECT_EQ(form->FindControl(name)->IsVisible(), c.middle_shown) << width;
            }
        }
        platform::DestroyWindow(h);
        fake_.RunUntilIdle();
    }
}

// About half a minute of random rounds: one to three mutations at once, in a window chosen at random.
TEST_F(WindowsSkinFuzzTest, RandomMutationsSlow) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    std::mt19937 random(2027);
    std::uniform_int_distribution<int> kind(0, static_cast<int>(Mutation::kCount) - 1);
    std::uniform_int_distribution<int> window(0, 3);
    while (std::chrono::steady_clock::now() < deadline && mutations_ < 5000) {
        std::vector<Mutation> mutations;
        for (int i = std::uniform_int_distribution<int>(1, 3)(random); i > 0; --i) {
            mutations.push_back(static_cast<Mutation>(kind(random)));
        }
        Round(static_cast<Kind>(window(random)), mutations, random);
    }
    Report();
}

}  // namespace
