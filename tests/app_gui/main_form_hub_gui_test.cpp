// The main window's message hub on the real engine: messages from the other windows and
// threads become page calls, the switch between the login and main views, the reminder pop-up,
// the desktop widget and signing out; the page helpers (redirect lines, extension payloads, the
// repeating check, the mask and the caption).

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>
#include <gtk/gtk.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/config/app_config.h"
#include "base/config/hot_key_config.h"
#include "bridge/find_group.h"
#include "base/config/user_info_store.h"
#include "base/messages/app_message.h"
#include "app/startup/launch_state.h"
#include "base/framework_thread.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "storage/sqlite_db.h"
#include "platform/trace.h"
#include "app/shell/main_form.h"
#include "widget/reminder/reminder_popup_window.h"
#include "app/shell/main_thread.h"
#include "base/message_loop.h"
#include "base/string_util.h"
#include "browser/control/cef_control_base.h"
#include "browser/windows/shadow_wnd.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/trace.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"
#include "tests/app_gui/main_form_fixture.h"
#include "tests/app_gui/skinned_engine_environment.h"
#include "tests/browser_gui/page_host.h"
#include "tests/support/file_faults.h"
#include "tests/support/test_env.h"
#include "tests/platform/gtk_gui/fake_desktop_services.h"
#include "ui/dpi_scale.h"
#include "ui/skin_registry.h"
#include "tests/support/model_settings.h"

namespace {

using namespace kesto::test;

// Drives a real main window with window messages and compares what its hub then sends to the page.
// A test makes a form in RunOnThread0 and gives it a Calls list in which each page call lands as a
// name and a JSON line. Send delivers a message synchronously, so its direct effects can be
// checked at once, while posted or timed effects need LoopUntil or LoopFor. RecordingPopup and
// OtherWindow take the places of the windows around the hub and note what reaches them. AppConfig,
// UserInfoStore, the launch command and the pending payload outlive a single form, so several
// tests put them into a known state first or reset them afterwards.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new SkinnedEngineEnvironment);

// ---- the hub


// The reminder pop-up's operations, recorded; it shows itself as the real one does.
class RecordingPopup : public ReminderPopup {
public:
    // Visibility is a plain flag that a test may also change by hand, as when it hides the pop-up
    // between two reminders.
    bool IsVisible() override { return visible; }
    // Shows the pop-up without any callback, unlike the check-in variant, so the change from
    // hidden to shown can only be seen through IsVisible.
    void AddTodoNotice(const std::u16string& id, const std::u16string&, const std::u16string&) override {
        calls.push_back("AddTodoNotice " + vbase::Utf16ToUtf8(id));
        visible = true;
    }
    // Calls shown only when this notice itself turns the pop-up from hidden to visible. With show
    // false, or with the pop-up already up, the notice is recorded and nothing else happens.
    void AddClockinNotice(const std::string& id, const std::string& icon, const std::u16string&, const std::string&,
                          bool show, std::function<void()> shown) override {
        // The suffix " show" is the only trace of the flag: id "c1", icon "3" and show false give
        // "AddClockinNotice c1 3".
        calls.push_back("AddClockinNotice " + id + " " + icon + (show ? " show" : ""));
        if (!visible && show) {
            visible = true;
            shown();
        }
    }
    void RefreshClockinCard(const std::string& id, int64_t mode) override {
        calls.push_back("RefreshClockinCard " + id + " " + std::to_string(mode));
    }
    void RemoveClockinCard(const std::string& id) override { calls.push_back("RemoveClockinCard " + id); }
    void RemoveTodoNotice(const std::u16string& id, int32_t reason) override {
        calls.push_back("RemoveTodoNotice " + vbase::Utf16ToUtf8(id) + " " + std::to_string(reason));
    }
    // Only recorded: visible keeps its value, so hiding on sign-out has to be checked on the real
    // pop-up.
    void ClearAll() override { calls.push_back("ClearAll"); }
    void AddStatistic(const std::string& id, const std::string& memo) override {
        calls.push_back("AddStatistic " + id + " " + memo);
    }
    // The operations in order of arrival. Tests compare the whole list, so an extra or reordered
    // operation fails them too.
    std::vector<std::string> calls;
    bool visible = false;
};

// A plain window standing for the login window or the desktop widget: it records what it gets.
struct OtherWindow {
    OtherWindow() {
        platform::WindowClass c;
        c.name = u"KestoHubTestWindow";
        // The procedure captures nothing, so it cannot reach the OtherWindow object; it notes the
        // window's id beside the message in the shared list instead.
        c.procedure = [](platform::WindowHandle w, uint32_t msg, platform::WParam wp, platform::LParam lp) {
            // Messages below 0x0400 are left out, so the traffic of creating, showing and painting
            // the window does not fill the list.
            if (msg >= 0x0400) Received().push_back({w.id, msg});
            return platform::DefWindowProc(w, msg, wp, lp);
        };
        platform::RegisterClass(c);
        hwnd = platform::CreateWindowEx(0, c.name, u"other", 0, 0, 0, 100, 100, {}, nullptr);
    }
    ~OtherWindow() { platform::DestroyWindow(hwnd); }
    // One list for all windows of this struct, kept for the life of the process. It is not emptied
    // between tests; a test that needs a fresh start clears it itself.
    static std::vector<std::pair<uint64_t, uint32_t>>& Received() {
        static std::vector<std::pair<uint64_t, uint32_t>> received;
        return received;
    }
    // Searches the whole history for this window's id. It tells that the message came at least
    // once, not when or how often.
    bool Got(uint32_t msg) const {
        for (const auto& r : Received())
            if (r.first == hwnd.id && r.second == msg) return true;
        return false;
    }
    platform::WindowHandle hwnd;
};

// A main window with a recording pop-up maker.
struct HubForm : Form {
    // Replaces the form's pop-up maker before any reminder can arrive. The maker keeps a second
    // reference in popup, so a test can inspect the same object the hub works with; it also holds
    // this, so the HubForm must stay where it was built.
    explicit HubForm(Calls* calls) : Form(calls) {
        form->SetReminderPopupMaker([this](platform::WindowHandle) {
            ++made;
            popup = std::make_shared<RecordingPopup>();
            return popup;
        });
    }
    // Returns after the window has handled the message, with the handler's result. Work that the
    // handler posts for later is not done yet at that point.
    platform::LResult Send(uint32_t msg, uintptr_t w, intptr_t l) { return platform::SendMessage(hwnd, msg, w, l); }
    // A reminder, so that the pop-up exists.
    void MakePopup() {
        // The pop-up is made only when the hub handles a first notice, so popup is null until this
        // has been sent.
        NoticeRequest n;
        n.id = u"first";
        Send(UM_ADD_NOTICE, app_messages::NewNotice(n), 0);
        // Drops the records of the set-up notice. The pop-up stays visible, which matters to tests
        // that look for the change from hidden to shown.
        popup->calls.clear();
    }
    std::shared_ptr<RecordingPopup> popup;
    // How often the hub asked for a pop-up; it should stay at 1 however many reminders follow.
    int made = 0;
};

using Maker = std::function<uintptr_t()>;
// A Maker puts off building a parameter until its message is sent, so a table can list messages
// with allocated parameters without allocating them all up front.
Maker NoParam() { return [] { return uintptr_t{0}; }; }
// A negative number survives the trip: -5 becomes a large uintptr_t here, and the cast back to
// intptr_t at the send gives -5 again, as the postpone row expects.
Maker Int(intptr_t v) { return [v] { return static_cast<uintptr_t>(v); }; }
// Keeps only the pointer, so the text must still exist when the maker runs; the tables pass string
// literals.
Maker Text(const char* t) { return [t] { return app_messages::NewText(t); }; }
Maker Wide(const char16_t* t) { return [t] { return app_messages::NewWideArray(t); }; }

TEST(MainFormHub, MessagesBecomePageCalls) {
    RunOnThread0([] {
        // Declared before the forms, so that it is destroyed after them: both hold its address and
        // may add to it as long as they live.
        Calls calls;
        HubForm plain(&calls);   // no pop-up, signed out
        HubForm full(&calls);    // pop-up made, signed in
        ASSERT_TRUE(plain.hwnd && full.hwnd);
        full.MakePopup();
        // The page has to be ready before the sign-in message, otherwise the switch is put off and
        // signed_in would still be false at the check below.
        full.form->SetPageReady();
        Json::Value user;
        user["user_id"] = 7;
        full.Send(UM_LOGIN_TO_MAIN, app_messages::NewJsonValue(user), 0);
        ASSERT_TRUE(full.form->signed_in());
        // Page arguments are JSON written on one line with a newline at its end and the members in
        // alphabetical order, as in the rows with "{}\n" and "newdir" before "olddir". Line brings
        // a literal to that form.
        const std::string kId = Line(R"({"id":"t1"})");
        // One message, the state it meets and everything it may cause. Rows come in pairs where
        // the state decides: "settings" is dropped when signed out or under the mask, and a new
        // to-do is dropped under the mask while a new note still goes through.
        struct Row {
            const char* what;
            // Picks the signed-in window with a pop-up; false picks the one that has neither. Rows
            // of both kinds show that the check-in messages do nothing when no pop-up exists.
            bool use_full;
            // The mask state set just before the message is sent, not the state expected after it.
            bool mask;
            uint32_t msg;
            // Parameters for wParam and lParam. The progress row packs two numbers into one
            // parameter, and its total of 10000000000 does not fit 32 bits, so a narrowing on the
            // way would show.
            Maker w, l;
            // The complete list of page calls. An empty list is a claim of its own: the message
            // must not reach the page at all.
            Calls want;
            // Pop-up operations expected from the row; most rows leave this out and so demand that
            // the pop-up is left alone.
            std::vector<std::string> popup_want = {};
            // The value SendMessage returns, 0 unless stated. The check-in log under the mask
            // answers 1 and makes no page call, so its sender can tell a refusal from a delivery.
            platform::LResult result = 0;
        } rows[] = {
            {"menu feedback", false, false, UM_MENU_CLICK, [] { return app_messages::NewWideString(u"btn_feedback"); }, NoParam(),
             {{"jsf_menu_event", Line(R"({"type":"feedback"})")}}},
            {"menu call center", false, false, UM_MENU_CLICK, [] { return app_messages::NewWideString(u"btn_call_center"); },
             NoParam(), {{"jsf_menu_event", Line(R"({"type":"customer"})")}}},
            {"menu settings", false, false, UM_MENU_CLICK, [] { return app_messages::NewWideString(u"btn_settings"); }, NoParam(),
             {{"jsf_menu_event", Line(R"({"type":"set"})")}}},
            {"menu unknown name", false, false, UM_MENU_CLICK, [] { return app_messages::NewWideString(u"btn_nothing"); },
             NoParam(), {}},
            {"complete", false, false, UM_TASK_NOTICE_COMPLETE, Text("t1"), NoParam(), {{"jsf_on_todo_notice_complete", kId}}},
            {"postpone", false, false, UM_TASK_NOTICE_POSTPONE, Text("t1"), Int(-5),
             {{"jsf_on_todo_notice_postpone", Line(R"({"id":"t1","minutes":-5})")}}},
            {"settings signed out", false, false, UM_TASK_NOTICE_SETTINGS, NoParam(), NoParam(), {}},
            {"settings signed in", true, false, UM_TASK_NOTICE_SETTINGS, NoParam(), NoParam(),
             {{"jsf_on_todo_notice_goto_setting_page", "null\n"}}},
            {"settings under the mask", true, true, UM_TASK_NOTICE_SETTINGS, NoParam(), NoParam(), {}},
            {"disable", false, false, UM_TASK_NOTICE_DISABLE, Text("t1"), NoParam(),
             {{"jsf_on_todo_notice_disable_all_notice", kId}}},
            {"goto note", false, false, UM_GOTO_NOTE, Wide(u"t1"), NoParam(), {{"jsf_on_desktop_widget_goto_note", kId}}},
            {"goto todo", false, false, UM_GOTO_TASK, Wide(u"t1"), NoParam(), {{"jsf_on_desktop_widget_goto_todo", kId}}},
            {"new todo under the mask", false, true, UM_NEW_ITEM, Int(0), NoParam(), {}, {}, 0},
            {"new todo", false, false, UM_NEW_ITEM, Int(0), NoParam(), {{"jsf_on_desktop_widget_new_todo", "{}\n"}}},
            {"new note under the mask", false, true, UM_NEW_ITEM, Int(1), NoParam(), {{"jsf_on_desktop_widget_new_note", "{}\n"}}},
            {"new check-in", false, false, UM_NEW_ITEM, Int(2), NoParam(), {{"jsf_on_desktop_widget_new_clockin", "{}\n"}}},
            {"new unknown", false, false, UM_NEW_ITEM, Int(3), NoParam(), {}},
            {"move end", false, false, UM_MOVE_DATA_END, Text("/new"), Text("/old"),
             {{"jsf_on_move_app_user_data_end", Line(R"({"newdir":"/new","olddir":"/old"})")}}},
            // A failed copy: the old folder twice, the one in use.
            {"move end, the copy failed", false, false, UM_MOVE_DATA_END, Text("/old"), Text("/old"),
             {{"jsf_on_move_app_user_data_end",
               Line(R"({"desc":"复制用户数据失败，仍使用原目录","ec":1,"newdir":"/old","olddir":"/old"})")}}},
            {"move end without the old", false, false, UM_MOVE_DATA_END, Text("/new"), NoParam(), {}},
            {"widget task checked", false, false, UM_DESKWIDGET_TASK_CHECKED, Text("t1"), NoParam(),
             {{"jsf_on_desktop_widget_todo_select_changed", kId}}},
            {"progress", false, false, UM_UPDATE_PROGRESS, [] { return app_messages::NewProgress(5, 10000000000); }, NoParam(),
             {{"jsf_on_download_update_progress", Line(R"({"cur":5,"total":10000000000})")}}},
            {"third party closed", false, false, UM_THIRDPARTY_CLOSED, NoParam(), NoParam(), {}},
            {"widget closed", false, false, UM_DESKWIDGET_CLOSED, NoParam(), NoParam(), {{"jsf_on_desktop_widget_closed", "{}\n"}}},
            {"mask on, page told", false, false, UM_SET_MASK, Int(1), Int(1), {{"jsf_on_todo_mask", Line(R"({"mask":true})")}}},
            {"mask off, page not told", false, true, UM_SET_MASK, Int(0), Int(0), {}},
            {"check-in done", false, false, UM_CLOCKIN_DONE, [] { return app_messages::NewText(R"({"a":1})"); }, NoParam(),
             {{"jsf_on_clockin_notice", Line(R"({"a":1})")}}},
            {"check-in changed, no pop-up", false, false, UM_CLOCKIN_CHANGED, Text("c1"), Int(2), {}},
            {"check-in changed", true, false, UM_CLOCKIN_CHANGED, Text("c1"), Int(2), {}, {"RefreshClockinCard c1 2"}},
            {"check-in log under the mask", false, true, UM_OPEN_CLOCKIN_LOG, [] { return app_messages::NewText("{}"); },
             NoParam(), {}, {}, 1},
            {"check-in log", false, false, UM_OPEN_CLOCKIN_LOG, [] { return app_messages::NewText(R"({"b":2})"); }, NoParam(),
             {{"jsf_on_clockin_log", Line(R"({"b":2})")}}},
            {"check-in deleted, no pop-up", false, false, UM_CLOCKIN_DELETED, Text("c1"), NoParam(), {}},
            {"check-in deleted", true, false, UM_CLOCKIN_DELETED, Text("c1"), NoParam(), {}, {"RemoveClockinCard c1"}},
            {"hide widget without one", false, false, UM_HIDE_DESKWIDGET, NoParam(), NoParam(), {}},
            {"widget new task", false, false, UM_WIDGET_NEW_TASK, NoParam(), Text("买牛奶"),
             {{"jsf_add_newTodo_event", Line(R"({"name":"买牛奶"})")}}},
            {"soft download", false, false, UM_SOFT_DOWNLOAD_EVENT, Int(3), Text("正在下载中 10%"),
             {{"jsf_soft_download_event", Line(R"({"message":"正在下载中 10%","type":3})")}}},
            {"soft download without text", false, false, UM_SOFT_DOWNLOAD_EVENT, Int(0), NoParam(),
             {{"jsf_soft_download_event", Line(R"({"message":"","type":0})")}}},
            {"search", false, false, UM_GO_SEARCH, NoParam(), NoParam(), {{"jsf_go_search_event", "{}\n"}}},
            {"bill", false, false, UM_GO_BILL, Text("b1"), Text("i1"),
             {{"jsf_go_bill_event", Line(R"({"billitem_id":"i1","book_id":"b1"})")}}},
            {"bill without the item", false, false, UM_GO_BILL, Text("b1"), NoParam(), {}},
            {"second start, to-do view", false, false, UM_ACTIVATE_INSTANCE, NoParam(), Int(2),
             {{"jsf_app_redirect_event", Line(R"({"data":"todo"})")}}},
            {"second start, note view", false, false, UM_ACTIVATE_INSTANCE, NoParam(), Int(3),
             {{"jsf_app_redirect_event", Line(R"({"data":"note"})")}}},
            {"second start, plain", false, false, UM_ACTIVATE_INSTANCE, NoParam(), Int(0), {}},
            {"restore from another start without lParam 1", false, false, platform::WM_SYSCOMMAND, Int(platform::SC_RESTORE),
             Int(0), {}},
        };
        for (const Row& r : rows) {
            SCOPED_TRACE(r.what);
            HubForm& f = r.use_full ? full : plain;
            // Set for each row, to false as well, because the UM_SET_MASK rows leave the mask
            // changed. It comes before the clearing, so a page call made by the mask itself would
            // not be counted for the row.
            f.form->ShowMask(r.mask);
            calls.clear();
            if (f.popup) f.popup->calls.clear();
            // The makers run here, once per row, so a message gets parameters of its own.
            EXPECT_EQ(f.Send(r.msg, r.w(), static_cast<intptr_t>(r.l())), r.result);
            // Both windows write into the same list, so a call made by the wrong window would be
            // noticed as well.
            EXPECT_EQ(calls, r.want);
            // A window without a pop-up is compared with an empty list, so a row that wrongly
            // expects operations from it fails instead of reading a null pointer.
            EXPECT_EQ(f.popup ? f.popup->calls : std::vector<std::string>{}, r.popup_want);
        }
        plain.form->ShowMask(false);
        full.form->ShowMask(false);

        // The reasons of UM_TASK_NOTICE_CLEAR, with and without the pop-up.
        const Calls clear_call = {{"jsf_on_todo_notice_clear_set", kId}};
        // Runs one step past both ends of the range 1 to 5, so that 0 and 6 show what an unknown
        // reason does.
        for (int reason = 0; reason <= 6; ++reason) {
            SCOPED_TRACE(reason);
            // Within the range the pop-up removes the notice; outside it the pop-up is not touched
            // and the page is told instead.
            const bool in_range = reason >= 1 && reason <= 5;
            calls.clear();
            full.popup->calls.clear();
            full.Send(UM_TASK_NOTICE_CLEAR, app_messages::NewText("t1"), reason);
            // With a pop-up, reasons 0 and 6 reach only the page, 1 and 2 only the pop-up, and 3,
            // 4 and 5 both.
            EXPECT_EQ(calls, (!in_range || reason >= 3) ? clear_call : Calls{});
            EXPECT_EQ(full.popup->calls, in_range ? std::vector<std::string>{"RemoveTodoNotice t1 " + std::to_string(reason)}
                                                  : std::vector<std::string>{});
            calls.clear();
            // A new text, because each message gets its own and none is shared between two sends.
            plain.Send(UM_TASK_NOTICE_CLEAR, app_messages::NewText("t1"), reason);
            // Without a pop-up a reason in the range does nothing at all: even 3 to 5, which tell
            // the page in the other window, make no call here.
            EXPECT_EQ(calls, in_range ? Calls{} : clear_call);
        }
        // Texts of other processes' records: WM_COPYDATA of the extension only, its text ends at
        // the first zero within the bytes.
        struct CopyRow {
            // The value that marks the sender's kind of record: the same valid text is accepted
            // with 4 and ignored with 3.
            uintptr_t wparam;
            // Built with an explicit length where a zero lies inside, since a literal alone would
            // end there: 17 characters of JSON, the zero and "junk" make 22 bytes, and only the
            // first 17 may be parsed.
            std::string bytes;
            // Empty for JSON without "message", for bytes that are not JSON and for 64 MiB of
            // opening brackets, which must be turned down without a page call and without bringing
            // the process down.
            Calls want;
        } copies[] = {
            {4, std::string("{\"message\":\"abc\"}\0junk", 22), {{"jsf_create_note_with_extension", Line(R"({"data":"abc"})")}}},
            {4, "{\"message\":\"abc\"}", {{"jsf_create_note_with_extension", Line(R"({"data":"abc"})")}}},
            {3, std::string("{\"message\":\"abc\"}\0", 18), {}},
            {4, "{\"text\":\"abc\"}", {}},
            {4, "\xff\xfe{", {}},
            {4, std::string(64 << 20, '['), {}},
        };
        for (const CopyRow& c : copies) {
            // Cut to 30 characters, as the last row would otherwise put 64 MiB into a failure
            // message.
            SCOPED_TRACE(c.bytes.substr(0, 30));
            calls.clear();
            platform::WindowRecord record;
            record.message = platform::WM_COPYDATA;
            record.wparam = c.wparam;
            record.copy_data = platform::WindowCopyData{0, c.bytes};
            // Hands the record straight to the form, so no second process is needed to send it.
            plain.form->OnWindowRecord(record);
            EXPECT_EQ(calls, c.want);
        }
        // A record naming a message whose parameter is a pointer is refused.
        platform::WindowRecord forged;
        forged.message = UM_TASK_NOTICE_COMPLETE;
        // Not a pointer to a text made by NewText, so a handler that followed it would read memory
        // that is not its own.
        forged.wparam = 0x1234;
        calls.clear();
        EXPECT_EQ(plain.form->OnWindowRecord(forged), 0);
        EXPECT_TRUE(calls.empty());
    });
}

TEST(MainFormHub, SwitchToTheMainViewWaitsForThePage) {
    RunOnThread0([] {
        Calls calls;
        HubForm f(&calls);
        ASSERT_TRUE(f.hwnd);
        platform::ScopedTraceCapture trace;
        Json::Value record;
        record["user_id"] = 12345;
        record["name"] = "u";
        f.Send(UM_LOGIN_TO_MAIN, app_messages::NewJsonValue(record), 0);
        EXPECT_TRUE(calls.empty());
        // Lets about three retries pass, so the check after it covers the repeated attempts and
        // not only the first one.
        LoopFor(std::chrono::milliseconds(3 * shell::MessageHub::kSwitchRetryMs));
        EXPECT_TRUE(calls.empty());  // re-posted every 50 ms, still no page
        // Nothing is sent again here: the waiting switch finds the page ready at its next retry.
        f.form->SetPageReady();
        ASSERT_TRUE(LoopUntil([&] { return !calls.empty(); })) << trace.text();
        // Keeps the loop running after the delivery, so a retry left over by mistake would add a
        // second call and fail the comparison.
        LoopFor(std::chrono::milliseconds(3 * shell::MessageHub::kSwitchRetryMs));
        EXPECT_EQ(calls, (Calls{{"jsf_on_switch_from_login_to_main", Line(R"({"name":"u","user_id":12345})")}}));
        EXPECT_TRUE(f.form->signed_in());
        EXPECT_TRUE(platform::IsWindowVisible(f.hwnd));
    });
    // The retry limit: the retry that reaches it marks the page ready, the next one goes through.
    RunOnThread0([] {
        Calls calls;
        HubForm f(&calls);
        // Starts the count two short of the limit, so only a few short retries are needed instead
        // of the full number.
        f.form->hub().SetSwitchRetriesForTesting(shell::MessageHub::kSwitchRetryLimit - 2);
        f.Send(UM_LOGIN_TO_MAIN, 0, 0);
        EXPECT_TRUE(calls.empty());
        ASSERT_TRUE(LoopUntil([&] { return !calls.empty(); }));
        // SetPageReady is not called in this block, so the flag can only have been set by the
        // retry limit.
        EXPECT_TRUE(f.form->page_ready());
        // A switch without a record is still delivered; the page then gets the number 0 under
        // "data".
        EXPECT_EQ(calls, (Calls{{"jsf_on_switch_from_login_to_main", Line(R"({"data":0})")}}));
    });
}

TEST(MainFormHub, SwitchRecordsAndTheStartWithTheSystem) {
    // One of two conditions for the hidden start; the other is SetStartedWithWindows on the form
    // below.
    AppConfig::instance().set("autorun_tray", "1");
    RunOnThread0([] {
        Calls calls;
        HubForm f(&calls);
        f.form->SetPageReady();
        f.form->SetStartedWithWindows(true);
        // Records of the wrong shape: the page still gets them, the flag stays as it was.
        struct Case {
            const char* record;
            // The state after the case, carried over from the ones before it. The order therefore
            // matters: the last record has a bad user_id, yet expects true because the 9 before it
            // signed the user in.
            bool signed_in;
        } cases[] = {{R"({"user_id":"abc"})", false}, {R"([1,2])", false}, {R"("text")", false},
                     {R"({"user_id":-100})", false},  {R"({"user_id":9})", true}, {R"({"user_id":"x"})", true}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.record);
            Json::Value v;
            // The reader also takes an array or a bare string as the root, which is how the second
            // and third records become valid values of the wrong shape.
            Json::Reader().parse(c.record, v);
            calls.clear();
            f.Send(UM_LOGIN_TO_MAIN, app_messages::NewJsonValue(v), 0);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].first, "jsf_on_switch_from_login_to_main");
            // Compared with the parsed value written again, so the page must get the record
            // unchanged whatever its shape.
            EXPECT_EQ(calls[0].second, Json::FastWriter().write(v));
            EXPECT_EQ(f.form->signed_in(), c.signed_in);
            // Started with the system and "autorun_tray" "1": hidden at the first switch only.
            if (&c == &cases[0]) {
                EXPECT_FALSE(platform::IsWindowVisible(f.hwnd));
            }
            // The second switch must bring the window up although both settings are unchanged: the
            // hidden start is used up by the first.
            if (&c == &cases[1]) {
                EXPECT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(f.hwnd); }));
            }
        }
    });
    AppConfig::instance().set("autorun_tray", "1");
}

TEST(MainFormHub, TheRealReminderPopupTakesNoticesAndEmptiesOnSignOut) {
    // The model is shared by the whole process, so it is made only if no earlier test has done so.
    if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    RunOnThread0([] {
        Calls calls;
        Form f(&calls);
        ASSERT_TRUE(f.hwnd);
        // Must come before the first notice, because the hub keeps the pop-up it has made and does
        // not ask again.
        f.form->SetReminderPopupMaker(&MakeReminderPopupWindow);
        auto send_notice = [&](const char16_t* id, const char16_t* time) {
            NoticeRequest n;
            n.id = id;
            n.title = u"写周报";
            n.time = time;
            platform::SendMessage(f.hwnd, UM_ADD_NOTICE, app_messages::NewNotice(n), 0);
        };
        send_notice(u"t1", u"2026-12-12 09:00");
        // The cast gives access to the window behind the interface. The raw pointer stays usable
        // through the sign-out below because the hub still holds the pop-up.
        auto* popup = dynamic_cast<ReminderPopupWindow*>(f.form->hub().reminder_popup().get());
        ASSERT_NE(popup, nullptr);
        ASSERT_NE(popup->window(), nullptr);
        EXPECT_TRUE(popup->IsVisible());
        EXPECT_EQ(popup->window()->Rows().size(), 1u);
        send_notice(u"t2", u"2026-12-12 10:00");
        EXPECT_EQ(popup->window()->Rows().size(), 2u);
        // The newest notice stands first, so "t1" has moved to index 1, the row that is ticked
        // next.
        EXPECT_EQ(popup->window()->Rows()[0]->GetRecord().id, u"t2");

        // The pop-up's row button reaches the page through the main window.
        popup->window()->Rows()[1]->Check()->Activate();
        // The button works on the ticked row, not on the first one, which is why the page is told
        // "t1" and not "t2".
        popup->window()->FindControl(u"btn_complete")->SendEvent(ui::EventKind::Click);
        EXPECT_TRUE(LoopUntil([&] { return !calls.empty(); }));
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].first, "jsf_on_todo_notice_complete");
        EXPECT_EQ(calls[0].second, Line(R"({"id":"t1"})"));

        platform::SendMessage(f.hwnd, UM_SIGN_OUT, 0, 0);
        // Checked without running the loop: the rows must be gone and the pop-up hidden by the
        // time the sign-out message returns.
        EXPECT_TRUE(popup->window()->Rows().empty());
        EXPECT_FALSE(popup->IsVisible());
    });
}

// The widget switch: set anywhere, it reaches the main window as a message and the hub shows or
// hides the widget; before the widget exists the message changes nothing.
TEST(MainFormHub, TheWidgetSwitchShowsAndHidesTheWidgetThroughTheMainWindow) {
    RunOnThread0([] {
        Calls calls;
        HubForm f(&calls);
        // No widget window is set yet, so the message has nothing to show and must simply answer
        // 0.
        EXPECT_EQ(f.Send(UM_SHOW_DESKWIDGET, 1, 0), 0);
        OtherWindow widget;
        ASSERT_FALSE(platform::IsWindowVisible(widget.hwnd));
        f.form->SetDeskWidgetWindow(widget.hwnd);
        // Windows of earlier tests share this list, and an id could come up again; clearing it
        // keeps the later Got check to this test.
        OtherWindow::Received().clear();
        // Written before the hook is installed, so that it sends no message and the first "1" in
        // the loop is a real change.
        AppConfig::instance().set("show_deskwidget", "0");
        AppConfig::instance().set_change_hook(shell::MessageHub::WidgetSwitchHook(f.hwnd));
        // Starts with "1" because the widget is hidden at first; a leading "0" would be satisfied
        // at once and prove nothing.
        for (const char* value : {"1", "0", "1", "0"}) {
            AppConfig::instance().set("show_deskwidget", value);
            const bool want = std::string(value) == "1";
            // The hook passes the change on through the message queue, so the loop has to run
            // before the widget follows.
            EXPECT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(widget.hwnd) == want; })) << value;
        }
        // Shown or hidden by the main window itself: the widget is sent nothing.
        EXPECT_FALSE(widget.Got(UM_SHOW_DESKWIDGET));
        // The setting still says "0" from the loop, yet the widget appears: the message's own
        // parameter decides, not the stored value.
        EXPECT_EQ(f.Send(UM_SHOW_DESKWIDGET, 1, 0), 0);
        EXPECT_TRUE(platform::IsWindowVisible(widget.hwnd));
        // The switch is a matter between the two windows; the page is told nothing about it.
        EXPECT_TRUE(calls.empty());
        // The hook holds this window's handle, so it has to go before the window does, and before
        // the next line, whose change it would otherwise pass on.
        AppConfig::instance().set_change_hook(nullptr);
        AppConfig::instance().set("show_deskwidget", "");
    });
}

// A sign-out while the disk is full: the record cannot be written whole, yet the token leaves
// the disk, so the next start is not signed in with it.
TEST(MainFormHub, SignOutOnAFullDiskLeavesNoTokenOnDisk) {
    if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    RunOnThread0([] {
        Calls calls;
        HubForm f(&calls);
        f.form->SetPageReady();
        Json::Value user;
        user["user_id"] = 7;
        // A distinctive text, so that a plain search of the file can tell whether any of the token
        // is left there whole.
        user["access_token"] = "secret-on-disk";
        // Lengthens the record so that it cannot be written whole under the limit set below.
        user["nickname"] = std::string(200, 'n');
        ASSERT_TRUE(UserInfoStore::set(user));
        f.Send(UM_LOGIN_TO_MAIN, app_messages::NewJsonValue(user), 0);
        ASSERT_TRUE(f.form->signed_in());
        {
            kesto::test::ScopedFileSizeLimit full(8);
            // Without a working limit the write would succeed and the test would pass without
            // having tried the full disk.
            ASSERT_TRUE(full.active());
            // Sent inside the block so that only the sign-out meets the limit; the checks after it
            // run with normal file access.
            f.Send(UM_SIGN_OUT, 0, 0);
        }
        EXPECT_FALSE(f.form->signed_in());
        // The copy in memory must lose the token even though the write failed.
        EXPECT_EQ(UserInfoStore::get()["access_token"].asString(), "");
        EXPECT_EQ(read_file(UserInfoStore::path()).find("secret-on-disk"), std::string::npos);
        // Drops the copy in memory, so the load on the next line has to take what the disk holds.
        UserInfoStore::reset_for_testing();
        UserInfoStore::load();  // the next start
        // Asks only that the old token does not come back, since what else survives a cut-off
        // write is left open.
        EXPECT_NE(UserInfoStore::get()["access_token"].asString(), "secret-on-disk");
    });
}

TEST(MainFormHub, SignOutAndReminders) {
    if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    RunOnThread0([] {
        Calls calls;
        HubForm f(&calls);
        OtherWindow widget;
        f.form->SetDeskWidgetWindow(widget.hwnd);
        f.form->SetPageReady();
        Json::Value user;
        user["user_id"] = 7;
        user["access_token"] = "secret";
        // Puts a token into the store, so that finding it empty after the sign-out shows it was
        // removed.
        UserInfoStore::set(user);
        f.Send(UM_LOGIN_TO_MAIN, app_messages::NewJsonValue(user), 0);
        ASSERT_TRUE(f.form->signed_in());

        // Reminders: the pop-up is made once; the statistic counts only hidden -> visible.
        NoticeRequest todo;
        todo.id = u"t1";
        f.Send(UM_ADD_NOTICE, app_messages::NewNotice(todo), 0);
        // The same notice again, with the pop-up already visible: it is passed on a second time
        // but adds no second statistic.
        f.Send(UM_ADD_NOTICE, app_messages::NewNotice(todo), 0);
        ASSERT_EQ(f.made, 1);
        // Hides the pop-up by hand, so the check-in notice would count as a new appearance if it
        // were shown.
        f.popup->visible = false;
        NoticeRequest clock;
        clock.id = u"c1";
        clock.icon_id = u"3";
        // Asks that the pop-up is not brought up, so the notice is added quietly and no statistic
        // follows.
        clock.show = 0;
        // The lParam tells the kinds apart: 0 above gives a to-do notice, 1 a check-in notice.
        f.Send(UM_ADD_NOTICE, app_messages::NewNotice(clock), 1);
        // One statistic among three notices: the first notice made the pop-up visible, the second
        // found it so, and the third did not show it.
        EXPECT_EQ(f.popup->calls, (std::vector<std::string>{
                                      "AddTodoNotice t1",
                                      "AddStatistic 9c481633-76b9-4480-8536-4ebd01772697 提醒弹窗弹出",
                                      "AddTodoNotice t1",
                                      "AddClockinNotice c1 3",
                                  }));
        EXPECT_EQ(f.made, 1);

        f.popup->calls.clear();
        calls.clear();
        f.Send(UM_SIGN_OUT, 0, 0);
        EXPECT_FALSE(f.form->signed_in());
        EXPECT_EQ(UserInfoStore::get()["access_token"].asString(), "");
        // The real pop-up is not asked for again on sign-out; the existing one is emptied once.
        EXPECT_EQ(f.popup->calls, std::vector<std::string>{"ClearAll"});
        // Only the widget call is made within the message itself; the mask call must come later,
        // or this exact comparison fails.
        EXPECT_EQ(calls, (Calls{{"jsf_show_deskwidget_event", Line(R"({"value":"0"})")}}));
        // Posted: the mask goes off with the page told, the widget refreshes its badge.
        EXPECT_TRUE(LoopUntil([&] { return calls.size() == 2 && widget.Got(UM_SIGN_OUT); }));
        // Taken from the end of the list, as the widget call of the sign-out stands before it.
        EXPECT_EQ(calls.back(), (std::pair<std::string, std::string>{"jsf_on_todo_mask", Line(R"({"mask":false})")}));

        // Signed out, "open login" masks the page and asks the login window.
        OtherWindow login;
        f.form->SetLoginWindow(login.hwnd);
        calls.clear();
        f.Send(UM_OPEN_LOGIN, 0, 0);
        // Waits for both effects, since neither is promised to have happened when Send returns.
        EXPECT_TRUE(LoopUntil([&] { return login.Got(UM_SHOW_LOGIN) && !calls.empty(); }));
        EXPECT_EQ(calls, (Calls{{"jsf_on_todo_mask", Line(R"({"mask":true})")}}));
    });
}

// The page's switch to a user whose check-in file another process holds is under way on
// "noteasio" when the user signs out: the window's part of the sign-out is done at once.
TEST(MainFormHub, ASignOutDuringASwitchThatWaitsOnAHeldStoreLeavesTheWindowAnswering) {
    if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    RunOnThread0([] {
        namespace fs = std::filesystem;
        // A real second thread with its own message loop, so the switch can block there while the
        // window's thread goes on.
        vbase::FrameworkThread note("noteasio");
        ASSERT_TRUE(note.Start());
        // Page calls are of no interest here, so no list is given to record them.
        HubForm f(nullptr);
        f.form->SetPageReady();
        Json::Value user;
        user["user_id"] = 7;
        f.Send(UM_LOGIN_TO_MAIN, app_messages::NewJsonValue(user), 0);
        ASSERT_TRUE(f.form->signed_in());
        // Selects the user once only to have its database files created; they are needed below for
        // the lock.
        ASSERT_TRUE(MExports::set_user_id("held"));
        ASSERT_TRUE(MExports::set_user_id("before"));  // the held user's files are closed
        const fs::path folder = fs::path(AppConfig::instance().get_user_data_dir()) / "held";
        // Made again by the page's switch, just before it reaches the held file.
        ASSERT_TRUE(fs::remove(folder / "held_todo.db"));
        SQLiteDB other;
        other.open((folder / "held_clockin.db").string());
        // SQLite then keeps other connections from using this file until the transaction ends, so
        // the switch gets stuck on it.
        other.execute("BEGIN EXCLUSIVE");

        // Written by the other thread and read here, hence atomic; shared, so that the task can
        // still store its result if a failed ASSERT leaves this function early.
        auto page_switch = std::make_shared<std::atomic<int>>(0);  // 1 selected, 2 refused
        note.message_loop()->proxy()->PostTask(
            [page_switch] { page_switch->store(MExports::set_user_id("held") ? 1 : 2); });
        // The file's return is the sign that the switch has begun and is about to meet the lock;
        // signing out earlier could miss the overlap.
        ASSERT_TRUE(LoopUntil([&] { return fs::exists(folder / "held_todo.db"); }));
        f.Send(UM_SIGN_OUT, 0, 0);
        EXPECT_FALSE(f.form->signed_in());
        // Still 0 means the switch has not finished, so the sign-out cannot have waited for it.
        EXPECT_EQ(page_switch->load(), 0);
        // The model keeps the previous user until the switch is through; a blocked switch leaves
        // no half-changed selection.
        EXPECT_EQ(model_instance()->user_id(), "before");

        // Releases the lock, without which the switch could not come to the result 1.
        other.execute("ROLLBACK");
        other.close();
        EXPECT_TRUE(LoopUntil([&] { return page_switch->load() == 1; }));
        // The sign-out does not cancel a switch already under way: it completes once the file is
        // free.
        EXPECT_EQ(model_instance()->user_id(), "held");
    });
}

// ---- page helpers

TEST(MainFormHelpers, LinesRedirectAndExtensionPayloads) {
    RunOnThread0([] {
        Calls calls;
        HubForm f(&calls);
        // The expected positions below depend on this width: a line given from the right is
        // counted back from 1275.
        f.form->main_window_bridge().MoveWindow(0, 0, 1275, 800);
        // The new size arrives through the loop, and laying out the lines earlier would use the
        // old width.
        ASSERT_TRUE(LoopUntil([&] { return f.form->main_window_bridge().GetWindowRect().right == 1275; }));
        Json::Value lines;
        Json::Reader().parse(R"([{"left":200},{"right":500},{"top":1}])", lines);
        f.form->ApplyLineLayout(lines);
        // The right-hand line takes a pixel of its own: 1275 - 500 - 1 = 774. The entry with only
        // "top" yields no position.
        EXPECT_EQ(f.form->GetLinePositions(), (std::vector<int32_t>{200, 774}));
        const auto shown = [&](const char16_t* name) { return f.form->FindControl(name)->IsVisible(); };
        const auto width = [&](const char16_t* name) { return f.form->FindControl(name)->GetFixedWidth(); };
        EXPECT_EQ(width(u"placeholder1"), 200);
        // The space between the lines: from 200 to 774, less the one pixel of the first line, is
        // 573.
        EXPECT_EQ(width(u"placeholder2"), 573);
        EXPECT_TRUE(shown(u"placeholder1") && shown(u"placeholder2") && shown(u"line1") && shown(u"line2"));
        EXPECT_FALSE(shown(u"placeholder3") || shown(u"line3"));
        // Drawn: two one-pixel lines of the divider colour across the page area, 574 apart.
        f.form->Show(true, false);
        // Finds the lines by colour in a single pixel row, 400 down. It returns an empty list
        // while the surface is absent or too low, so the caller can keep polling until the window
        // is painted.
        const auto line_columns = [&] {
            std::vector<int> xs;
            cairo_surface_t* surface = platform::GetWindowSurface(f.hwnd);
            if (!surface || cairo_image_surface_get_height(surface) <= 400) return xs;
            // Cairo may hold back drawing; the flush makes sure the pixels read directly
            // afterwards are up to date.
            cairo_surface_flush(surface);
            // The stride counts bytes, not pixels, and may include padding, so the row is found in
            // bytes first and then read as 32-bit pixels.
            const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                                                400 * cairo_image_surface_get_stride(surface));
            for (int x = 0; x < cairo_image_surface_get_width(surface); ++x)
                if (row[x] == 0xFFE1E4E8u) xs.push_back(x);
            return xs;
        };
        EXPECT_TRUE(LoopUntil([&] { return line_columns().size() == 2; })) << line_columns().size();
        const std::vector<int> columns = line_columns();
        // The EXPECT above does not end the test, so the size is checked again before indexing.
        if (columns.size() == 2) {
            // The distance is compared, not the columns themselves, so a frame or shadow left of
            // the page does not matter: 774 - 200 = 574.
            EXPECT_EQ(columns[1] - columns[0], 574);
        }
        // Saves a picture of the window only if the variable names a folder; a normal run writes
        // nothing.
        if (const char* out = std::getenv("KESTO_UI_PNG_DIR")) {
            cairo_surface_write_to_png(platform::GetWindowSurface(f.hwnd), (std::string(out) + "/main_form_lines.png").c_str());
        }
        f.form->main_window_bridge().MoveWindow(0, 0, 1000, 800);
        ASSERT_TRUE(LoopUntil([&] { return f.form->main_window_bridge().GetWindowRect().right == 1000; }));
        Json::Reader().parse(R"([{"left":700}])", lines);
        // With a single position one placeholder is enough, and what the earlier layout had shown
        // must be hidden again.
        f.form->ApplyLineLayout(lines);
        EXPECT_TRUE(shown(u"placeholder1"));
        EXPECT_FALSE(shown(u"placeholder2") || shown(u"line1") || shown(u"line2") || shown(u"line3"));

        // The redirect empties the command line every time.
        set_launch_command("-todo -note");
        calls.clear();
        f.form->RedirectStartPage();
        EXPECT_EQ(calls, (Calls{{"jsf_app_redirect_event", Line(R"({"data":"note"})")}}));
        EXPECT_EQ(get_launch_command(), "");
        calls.clear();
        f.form->RedirectStartPage();
        EXPECT_TRUE(calls.empty());

        // Extension payloads.
        platform::ScopedTraceCapture trace;
        calls.clear();
        f.form->CreateNoteFromExtension(R"({"message":"abc"})");
        // Valid JSON without "message" is ignored quietly: it adds neither a page call nor an
        // error line to the trace.
        f.form->CreateNoteFromExtension(R"({"text":"abc"})");
        EXPECT_EQ(calls, (Calls{{"jsf_create_note_with_extension", Line(R"({"data":"abc"})")}}));
        EXPECT_EQ(trace.text().find("解析错误"), std::string::npos);
        f.form->CreateNoteFromExtension("");
        // An array nested 200000 deep must be reported as a parse error like the empty text, not
        // exhaust the stack.
        f.form->CreateNoteFromExtension(std::string(200000, '['));
        EXPECT_EQ(calls.size(), 1u);
        // Two lines in direct succession, one for each of the two bad payloads.
        EXPECT_NE(trace.text().find("解析错误\n解析错误\n"), std::string::npos) << trace.text();
        EXPECT_TRUE(platform::IsWindowVisible(f.hwnd));

        // The pending payload: kept until the page has loaded, delivered once.
        set_pending_extension_payload(R"({"message":"kept"})");
        calls.clear();
        f.form->CheckPendingExtensionPayload();
        // The payload must survive this early attempt, or the delivery after the load would have
        // nothing to send.
        EXPECT_TRUE(calls.empty());
        f.form->SetPageLoaded();
        f.form->CheckPendingExtensionPayload();
        EXPECT_EQ(calls, (Calls{{"jsf_create_note_with_extension", Line(R"({"data":"kept"})")}}));
        EXPECT_EQ(pending_extension_payload(), "");
        // The delivery emptied the payload, so another check must not create the note twice.
        f.form->CheckPendingExtensionPayload();
        EXPECT_EQ(calls.size(), 1u);
    });
}

TEST(MainFormHelpers, TheRepeatingCheckDeliversAfterTheLoadAndStops) {
    // Set before the window exists, so that its check finds something pending from the start.
    set_pending_extension_payload(R"({"message":"later"})");
    RunOnThread0([] {
        Calls calls;
        HubForm f(&calls);  // the check starts with the window
        LoopFor(std::chrono::milliseconds(2300));
        // The check has had time to run, yet nothing is delivered as long as the page has not
        // loaded.
        EXPECT_TRUE(calls.empty());
        f.form->SetPageLoaded();
        ASSERT_TRUE(LoopUntil([&] { return !calls.empty(); }));
        EXPECT_EQ(calls, (Calls{{"jsf_create_note_with_extension", Line(R"({"data":"later"})")}}));
        // Nothing pending any more: a later payload is not picked up by the ended check.
        set_pending_extension_payload(R"({"message":"late"})");
        // The same wait as before the load, now to show that no check is left running to find the
        // new payload.
        LoopFor(std::chrono::milliseconds(2300));
        EXPECT_EQ(calls.size(), 1u);
    });
    // The undelivered "late" would otherwise stay pending and reach the window of a later test.
    set_pending_extension_payload("");
}

// ScaleInt changes its argument in place, so the value is copied out first. The caption height is
// thus compared with 32 at the current display scale, not with a fixed 32.
int32_t Scaled32() {
    int32_t v = 32;
    ui::DpiScale::GetInstance().ScaleInt(v);
    return v;
}

TEST(MainFormHelpers, MaskAndCaption) {
    RunOnThread0([] {
        Calls calls;
        HubForm f(&calls);
        OtherWindow login;
        f.form->SetLoginWindow(login.hwnd);
        // The login window has to be really visible: the second half repeats the mask with it
        // hidden and expects another result.
        platform::ShowWindow(login.hwnd, platform::SW_SHOW);
        f.form->ShowMask(true);
        EXPECT_TRUE(f.form->FindControl(u"label_mask")->IsVisible());
        // The caption follows 100 ms later: none while the login window is up.
        EXPECT_TRUE(LoopUntil([&] { return f.form->GetCaptionRect().bottom == 0; }));
        f.form->ShowMask(false);
        EXPECT_FALSE(f.form->FindControl(u"label_mask")->IsVisible());
        // Taking the mask off restores the caption at once, without the delay of putting it on.
        EXPECT_EQ(f.form->GetCaptionRect().bottom, Scaled32());
        platform::ShowWindow(login.hwnd, platform::SW_HIDE);
        f.form->ShowMask(true);
        // Twice the delay of the caption change, so a change that wrongly came would have happened
        // by now.
        LoopFor(std::chrono::milliseconds(200));
        // With the login window hidden the mask leaves the caption as it is, so the main window
        // can still be dragged by it.
        EXPECT_EQ(f.form->GetCaptionRect().bottom, Scaled32());
    });
}

}  // namespace
