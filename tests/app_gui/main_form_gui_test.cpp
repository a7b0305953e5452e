// The main window in this process on the GTK backend with the real engine: the header controls'
// page calls against a recorder, the widget switch at start, close-to-hide and the window's
// placement through its port.

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <string>
#include <utility>
#include <vector>

#include "app/config/app_config.h"
#include "app/shell/main_form.h"
#include "app/shell/main_thread.h"
#include "base/string_util.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/window/window.h"
#include "tests/browser_gui/page_host.h"
#include "ui/skin_registry.h"

namespace {

using namespace kesto::test;

// The GTK window backend and the installed skin, then the engine.
class MainFormEnvironment : public EngineEnvironment {
public:
    void SetUp() override {
        setenv("GDK_BACKEND", "x11", 1);
        ASSERT_TRUE(platform::gtk::Initialize()) << "no X display";
        ui::SkinRegistry::ResetForTesting();
        ui::SkinRegistry::Startup(vbase::CurrentModuleDirectory() + u"resources/", nullptr, u"themes/default",
                                  u"lang/zh_CN");
        EngineEnvironment::SetUp();
    }
    void TearDown() override {
        EngineEnvironment::TearDown();
        platform::gtk::Shutdown();
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new MainFormEnvironment);

using Calls = std::vector<std::pair<std::string, std::string>>;

// A main window whose page calls go to `calls` (compact JSON text).
struct Form {
    explicit Form(Calls* calls) {
        form = new CMainForm();
        form->SetPageCallerForTesting([calls](const std::string& name, const std::string& json) {
            Json::Value v;
            Json::Reader().parse(json, v);
            calls->emplace_back(name, Json::FastWriter().write(v));
        });
        hwnd = form->Create({}, MainThread::kWindowTitle, MainThread::kWindowStyle, 0, false);
    }
    ~Form() {
        if (platform::IsWindow(hwnd)) platform::DestroyWindow(hwnd);
        RunUntil([&] { return !platform::IsWindow(hwnd); });
    }
    CMainForm* form = nullptr;
    platform::WindowHandle hwnd;
};

std::string Line(const char* json) { return std::string(json) + "\n"; }

TEST(MainFormGui, WidgetSwitchTickedAtStartWithoutAPageCall) {
    for (const char* value : {"1", "0", ""}) {
        AppConfig::instance().set("show_deskwidget", value);
        RunOnThread0([&] {
            Calls calls;
            Form f(&calls);
            ASSERT_TRUE(f.hwnd);
            EXPECT_EQ(f.form->WidgetSwitch(), std::string(value) == "1") << value;
            EXPECT_TRUE(calls.empty());
            // Setting it through the port raises no selection event either.
            f.form->SetWidgetSwitch(!f.form->WidgetSwitch());
            EXPECT_TRUE(calls.empty());
        });
    }
    AppConfig::instance().set("show_deskwidget", "");
}

TEST(MainFormGui, HeaderControlsCallThePage) {
    RunOnThread0([] {
        Calls calls;
        Form f(&calls);
        ASSERT_TRUE(f.hwnd);
        ASSERT_NE(f.form->browser_control(), nullptr);  // "CefControl" made by the window
        const std::string hide = Line(R"({"dd":"hide","type":"menu_set"})");
        struct Case {
            const char16_t* control;
            ui::EventKind kind;
            Calls want;
        } cases[] = {
            {u"btn_menu", ui::EventKind::Click, {}},
            {u"btn_menu", ui::EventKind::ButtonUp, {{"jsf_menu_event", Line(R"({"type":"menu_set"})")}}},
            {u"btn_settings", ui::EventKind::Click, {{"jsf_menu_event", hide}, {"jsf_menu_event", Line(R"({"type":"set"})")}}},
            {u"btn_feedback", ui::EventKind::Click,
             {{"jsf_menu_event", hide}, {"jsf_menu_event", Line(R"({"type":"feedback"})")}}},
            {u"btn_kefu", ui::EventKind::Click, {{"jsf_menu_event", hide}, {"jsf_menu_event", Line(R"({"type":"customer"})")}}},
        };
        for (const Case& c : cases) {
            calls.clear();
            ui::Control* control = f.form->FindControl(c.control);
            ASSERT_NE(control, nullptr) << vbase::Utf16ToUtf8(c.control);
            control->SendEvent(c.kind);
            EXPECT_EQ(calls, c.want) << vbase::Utf16ToUtf8(c.control) << " " << static_cast<int>(c.kind);
        }

        // The application pop-up: the pointer on the button opens it, a click while open changes
        // nothing, the hub's close closes it, a click opens it again.
        ui::Control* app = f.form->FindControl(u"btn_app");
        ASSERT_NE(app, nullptr);
        const int x = app->GetPos().left;
        const std::string qr = Line((R"({"x":)" + std::to_string(x) + R"(,"y":32})").c_str());
        calls.clear();
        app->SendEvent(ui::EventKind::MouseEnter);
        EXPECT_EQ(calls, (Calls{{"jsf_menu_event", hide}, {"jsf_app_qrcode_event", qr}}));
        EXPECT_EQ(f.form->qr_popup_count(), 1);
        calls.clear();
        app->SendEvent(ui::EventKind::Click);
        EXPECT_EQ(f.form->qr_popup_count(), 1);
        EXPECT_TRUE(calls.empty());  // the button's own handler stops the click
        calls.clear();
        f.form->CloseAppQrPopup();
        EXPECT_EQ(f.form->qr_popup_count(), 2);
        EXPECT_EQ(calls, (Calls{{"jsf_app_qrcode_event", qr}}));
        calls.clear();
        app->SendEvent(ui::EventKind::Click);
        EXPECT_EQ(f.form->qr_popup_count(), 3);
        EXPECT_EQ(calls, (Calls{{"jsf_app_qrcode_event", qr}, {"jsf_menu_event", hide}}));
    });
}

TEST(MainFormGui, CloseHidesAndThePortPlacesTheWindow) {
    RunOnThread0([] {
        Calls calls;
        Form f(&calls);
        ASSERT_TRUE(f.hwnd);
        f.form->Show(true, true);
        ASSERT_TRUE(RunUntil([&] { return platform::IsWindowVisible(f.hwnd); }));
        // The window manager's close (and Alt+F4) only hides the window.
        platform::PostMessage(f.hwnd, platform::WM_CLOSE, 0, 0);
        EXPECT_TRUE(RunUntil([&] { return !platform::IsWindowVisible(f.hwnd); }));
        EXPECT_TRUE(platform::IsWindow(f.hwnd));

        f.form->MoveWindow(10, 20, 1300, 850);
        const bridge::MainWindowPort::Rect want{10, 20, 1310, 870};
        EXPECT_TRUE(RunUntil([&] { return f.form->GetWindowRect() == want; }));
    });
}

}  // namespace
