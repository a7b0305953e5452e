// The reminder pop-up built from changed skins on the recording backend: controls of the skin's
// own inside its to-do list are not rows, and the controls it found by name that a list
// emptying deletes are not used afterwards.

#include "widget/reminder/remind_widget_new.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/config/cached_json_config.h"
#include "base/string_util.h"
#include "model/model_instance.h"
#include "platform/fake/fake_backend.h"
#include "platform/window/window.h"
#include "tests/support/model_settings.h"
#include "tests/support/skin_edit.h"
#include "tests/support/test_env.h"
#include "tests/ui/ui_test_util.h"
#include "tests/widget/reminder/remind_test_util.h"
#include "ui/skin_registry.h"
#include "ui/string_table.h"
#include "ui/timer_queue.h"
#include "widget/reminder/remind_rules.h"

namespace {

namespace fs = std::filesystem;

// One change to the skin, run as one test. In the cases below exactly one of `element` and `moved`
// is set, and the null one tells SetUp and the test body which kind of change it is.
struct Case {
    const char* what;
    // Either a new element put into `box`, or the named control moved there.
    const char* element;
    const char* moved;
    const char* box;
};

class RemindSkinTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ui::test::ResetToolkit();
        BuryingPointConfig::reset_for_testing();
        // These counts live outside the pop-up, so what an earlier case left in them has to be
        // zeroed before the next one starts.
        remind::SelectedTodoCount() = 0;
        remind::RemainingClockinCount() = 0;
        if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
        const fs::path skins =
            kesto::test::CopySkins(fs::path(vbase::Utf16ToUtf8(vbase::CurrentModuleDirectory())) / "resources",
                                   data_.path() / "skins");
        const fs::path xml_path = skins / "themes/default/remind_widget/remind_widget_new.xml";
        std::string xml = kesto::test::read_file(xml_path);
        const Case& c = GetParam();
        // A null `element` picks the move. If the edit fails, the assertion stops the case here,
        // so the test never passes on an unchanged skin; TearDown still runs then, with `owner_`
        // and `popup_` null.
        ASSERT_TRUE(c.element ? kesto::test::AddIntoBox(xml, c.box, c.element)
                              : kesto::test::MoveIntoBox(xml, c.moved, c.box));
        kesto::test::write_file(xml_path, xml);
        // The registry starts on the edited copy, so this has to come after the file is written
        // and before the pop-up is created.
        ui::SkinRegistry::Startup(vbase::Utf8ToUtf16(skins.string() + "/"), nullptr, u"themes/default", u"lang/zh_CN");
        owner_ = new ui::test::HostWindow;
        // The clock is a constant, the same second the clock-in notice in the test carries, so
        // results don't depend on when the test runs.
        const RemindWidgetNew::Scheduler s = kesto::test::TimerQueueScheduler([] { return std::time_t{1797036000}; });
        popup_ = new RemindWidgetNew(owner_->GetHWND(), s);
        ASSERT_TRUE(popup_->CreatePopup());
        hwnd_ = popup_->GetHWND();
        fake_.RunUntilIdle();
    }
    // Tasks left over from destroying the window run while the owner still exists; the shared
    // timers, skins and strings are reset last so that the next case starts afresh.
    void TearDown() override {
        if (popup_ && platform::IsWindow(hwnd_)) platform::DestroyWindow(hwnd_);
        fake_.RunUntilIdle();
        delete owner_;
        ui::TimerQueue::GetInstance().ResetForTesting();
        ui::SkinRegistry::Shutdown();
        ui::SkinRegistry::ResetForTesting();
        ui::StringTable::GetInstance().ResetForTesting();
    }
    // Goes through Rows(), so a control of the skin's own counted as a row would show up as an
    // extra entry or a bad record.
    std::vector<std::string> Ids() {
        std::vector<std::string> out;
        for (NoticeItem* row : popup_->Rows()) out.push_back(vbase::Utf16ToUtf8(row->GetRecord().id));
        return out;
    }
    // Moving the clock makes timers due; running until idle then lets them and what they post
    // finish.
    void Advance(int64_t ms) {
        fake_.AdvanceClock(ms);
        fake_.RunUntilIdle();
    }

    kesto::test::TempDir data_;
    platform::ScopedFakeBackend fake_;
    ui::test::HostWindow* owner_ = nullptr;
    // The fixture never deletes the pop-up. `hwnd_` is kept apart so that TearDown can ask whether
    // the window still exists without calling through this pointer.
    RemindWidgetNew* popup_ = nullptr;
    platform::WindowHandle hwnd_;
};

// Every path over the rows, with the skin's control in the list or a named control inside a list
// the pop-up empties: the rows stay the pop-up's own, in order, and a user's change (what
// "set_user_id" does to the pop-up) empties it without touching a deleted control.
TEST_P(RemindSkinTest, OnlyTheRowsThePopupMadeAreRowsAndDeletedControlsAreLeftAlone) {
    popup_->AddTodoNotice(u"a", u"first", u"08:00");
    popup_->AddTodoNotice(u"b", u"second", u"10:00");
    popup_->AddTodoNotice(u"c", u"third", u"09:00");
    fake_.RunUntilIdle();
    // Later times come first: 10:00, 09:00, 08:00 gives b, c, a. Adding "a" again at 11:00 moves
    // it to the front and makes no fourth row.
    EXPECT_EQ(Ids(), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(popup_->TodoRowCount(), 3);
    popup_->AddTodoNotice(u"a", u"first", u"11:00");
    EXPECT_EQ(Ids(), (std::vector<std::string>{"a", "b", "c"}));
    if (auto* all = dynamic_cast<ui::CheckBox*>(popup_->FindControl(u"select_all"))) {
        all->Selected(true, true);
        all->Selected(false, true);
    }
    for (NoticeItem* row : popup_->Rows()) row->Check()->Activate();
    fake_.RunUntilIdle();
    popup_->RemoveTodoNotice(u"b", 1);
    Advance(2000);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"a", "c"}));
    popup_->AddClockinNotice("k1", "", u"card", "1797036000", true);
    popup_->ShowTab(-1);
    Advance(RemindWidgetNew::kTickMs);

    // The first round's ClearAll deletes a control moved into the list; the calls after it, and
    // the whole second round, then run on a pop-up that has already lost it.
    for (int round = 0; round < 2; ++round) {
        popup_->ClearAll();
        fake_.RunUntilIdle();
        EXPECT_EQ(popup_->TodoRowCount(), 0);
        EXPECT_TRUE(popup_->Rows().empty());
        popup_->AddTodoNotice(u"d", u"after", u"12:00");
        popup_->ShowTab(0);
        popup_->ShowTab(1);
        Advance(RemindWidgetNew::kTickMs);
        EXPECT_EQ(Ids(), (std::vector<std::string>{"d"}));
    }
    // Finding nothing proves that the moved control really was deleted, so the rounds above did
    // exercise that state.
    if (GetParam().moved) {
        EXPECT_EQ(popup_->FindControl(vbase::Utf8ToUtf16(GetParam().moved)), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Skins, RemindSkinTest,
    ::testing::Values(Case{"a label in the to-do list", R"(<Label name="stray" text="stray" height="20"/>)", nullptr, "list"},
                      Case{"an option in the to-do list", R"(<Option name="stray_option" height="20"/>)", nullptr, "list"},
                      Case{"select_all in the to-do list", nullptr, "select_all", "list"},
                      Case{"btn_daka in the card list", nullptr, "btn_daka", "list_card"},
                      Case{"tab_show's empty label in the to-do list", nullptr, "nodata_label", "list"}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string name;
        // gtest allows only letters, digits and underscores here, so "to-do list" becomes
        // "to_do_list". Names must stay distinct after this, and the cast keeps a negative char
        // out of isalnum.
        for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

}  // namespace
