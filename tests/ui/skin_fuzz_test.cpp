// The installed skins, mutated the ways a user's editor or a broken disk could leave them, built
// into real toolkit windows on the recording backend: laid out, painted and destroyed without a
// crash, a sanitizer report, a build past the builder's bound, or a flood of log records.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/string_util.h"
#include "platform/fake/fake_backend.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"
#include "tests/ui/skin_mutator.h"
#include "tests/ui/ui_test_util.h"
#include "ui/box.h"
#include "ui/markup_builder.h"
#include "ui/option.h"
#include "ui/skin_registry.h"
#include "ui/string_helper.h"
#include "ui/timer_queue.h"
#include "ui/window_impl_base.h"

namespace ui {
namespace {

namespace fs = std::filesystem;
using test::kMainSkin;
using test::Mutation;
using test::MutationName;
using test::ReadSkinFile;
using test::Wide;

std::string NarrowPath(const std::u16string& text) {
    std::string out;
    StringHelper::UnicodeToUtf8(text, out);
    return out;
}


// The toolkit's bound on the dispatches one event causes.
constexpr int kChainBound = 1000;

// A window of one skin file, as the program's windows are made.
class FuzzWindow : public WindowImplBase {
public:
    FuzzWindow(std::u16string folder, std::u16string file, bool* deleted)
        : folder_(std::move(folder)), file_(std::move(file)), deleted_(deleted) {}
    ~FuzzWindow() override { *deleted_ = true; }
    std::u16string WindowClassName() const override { return u"KestoSkinFuzz"; }
    std::u16string GetSkinFolder() override { return folder_; }
    std::u16string GetSkinFile() override { return file_; }

private:
    std::u16string folder_;
    std::u16string file_;
    bool* deleted_;
};

int CountTree(Control* control) {
    int n = 1;
    if (auto* box = dynamic_cast<Box*>(control)) {
        for (int i = 0; i < box->GetCount(); ++i) n += CountTree(box->GetItemAt(i));
    }
    return n;
}

// The builder's own records, by message.
std::map<std::string, int> BuilderRecords(const kesto::test::LogCapture& log) {
    std::map<std::string, int> found;
    for (const std::string& record : log.records()) {
        if (record.find("MarkupBuilder") == std::string::npos) continue;
        const size_t skin = record.find("skin ");
        found[skin == std::string::npos ? record : record.substr(skin)]++;
    }
    return found;
}

class SkinFuzzTest : public ::testing::Test, protected test::SkinMutator {
protected:
    void SetUp() override {
        test::ResetToolkit();
        // The installed resources beside the program, copied so mutated files can replace them.
        const fs::path installed = fs::path(NarrowPath(vbase::CurrentModuleDirectory())) / "resources";
        ASSERT_TRUE(fs::is_directory(installed / "themes" / "default")) << installed;
        fs::copy(installed / "themes" / "default", dir_ / "theme", fs::copy_options::recursive);
        if (fs::is_directory(installed / "lang")) fs::copy(installed / "lang", dir_ / "lang", fs::copy_options::recursive);
        Load(dir_ / "theme");
        previous_hook_ = platform::SetMessageBoxHook(
            [](platform::WindowHandle, std::u16string_view, std::u16string_view, uint32_t) { return platform::IDOK; });
    }
    void TearDown() override {
        platform::SetMessageBoxHook(previous_hook_);
        TimerQueue::GetInstance().ResetForTesting();
        SkinRegistry::Shutdown();
        SkinRegistry::ResetForTesting();
    }


    // Starts the toolkit over the theme (global.xml built anew), builds `file` into a window,
    // lays it out at two sizes, paints and destroys it. Returns the controls of its tree; the
    // builder's records of each build are kept apart.
    int BuildWindow(const std::string& file) {
        TimerQueue::GetInstance().ResetForTesting();
        SkinRegistry::ResetForTesting();
        global_records_.clear();
        window_records_.clear();
        {
            kesto::test::LogCapture log;
            SkinRegistry::Startup(Wide(dir_.str() + "/"), nullptr, u"theme", u"lang");
            global_records_ = BuilderRecords(log);
        }
        ++builds_;
        if (file == "global.xml") return 0;
        kesto::test::LogCapture log;
        const int selects = selects_;
        const int controls = BuildWindowOnce(file);
        window_records_ = BuilderRecords(log);
        // Events that feed each other are refused with few records: a selection and a click raise
        // at most three chains (the Unselect of the option replaced, Select, Click), each with
        // one record of a refused re-entry and one of a cut at most.
        const size_t refusals = log.matching("Control::DispatchEvent").size();
        EXPECT_LE(refusals, static_cast<size_t>(selects_ - selects) * 6);
        event_refusals_ += static_cast<int>(refusals);
        return controls;
    }

    int BuildWindowOnce(const std::string& file) {
        const fs::path path(file);
        bool deleted = false;
        auto* window = new FuzzWindow(Wide(path.parent_path().generic_string()), Wide(path.filename().string()), &deleted);
        const platform::WindowHandle h = window->Create({}, u"fuzz", platform::WS_POPUP | platform::WS_VISIBLE, 0,
                                                        false, Rect(10, 10, 410, 310));
        ++builds_;
        if (!h) {
            EXPECT_TRUE(deleted);
            return 0;
        }
        fake_.RunUntilIdle();
        // Controls whose events set each other: selected, and clicked, once each. The events each
        // raise are counted; a count far past the toolkit's bound stops the chain here, so that an
        // unbounded one fails instead of hanging.
        auto dispatched = std::make_shared<int>(0);
        std::set<Control*> counted;
        for (const std::string& name : loop_names_) {
            if (Control* control = window->FindControl(Wide(name)); control && counted.insert(control).second) {
                control->AttachAllEvents([dispatched](EventArgs*) { return ++*dispatched <= 4 * kChainBound; });
            }
        }
        for (const std::string& name : loop_names_) {
            if (!platform::IsWindow(h)) break;
            Control* control = window->FindControl(Wide(name));
            if (!control) continue;
            *dispatched = 0;
            if (auto* option = dynamic_cast<OptionGroupMember*>(control)) {
                if (auto* as_option = dynamic_cast<Option*>(control)) as_option->Selected(true, true);
                else if (auto* as_box = dynamic_cast<OptionBox*>(control)) as_box->Selected(true, true);
                (void)option;
            }
            if ((control = window->FindControl(Wide(name)))) control->SendEvent(EventKind::Click);
            ++selects_;
            // Unselect, Select and Click: three chains, each within the bound.
            EXPECT_LE(*dispatched, 3 * kChainBound + 3) << name;
        }
        fake_.RunUntilIdle();
        const int controls = window->GetRoot() ? CountTree(window->GetRoot()) : 0;
        platform::MoveWindow(h, 0, 0, 1000, 40, true);
        platform::InvalidateRect(h, nullptr, false);
        fake_.RunUntilIdle();
        platform::DestroyWindow(h);
        fake_.RunUntilIdle();
        EXPECT_TRUE(deleted);
        return controls;
    }

    // One round: the mutations of `file` in turn, built; the figures and the bounds checked.
    void Round(const std::vector<Mutation>& mutations, const std::string& file, std::mt19937& random) {
        std::string names;
        for (Mutation m : mutations) names += std::string(names.empty() ? "" : " + ") + MutationName(m);
        SCOPED_TRACE(names + " of " + file + " (round " + std::to_string(mutations_) + ")");
        Restore();
        loop_names_.clear();
        for (Mutation m : mutations) Mutate(m, file, random);
        ++mutations_;
        const bool main_cut = std::find(mutations.begin(), mutations.end(), Mutation::kCutMainSkin) != mutations.end();
        const auto t0 = std::chrono::steady_clock::now();
        const int controls = BuildWindow(main_cut ? kMainSkin : file);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (took > 0.5) std::printf("SLOW %.2f s: %s of %s\n", took, names.c_str(), file.c_str());
        for (const auto& records : {global_records_, window_records_}) {
            for (const auto& [message, count] : records) refusals_ += count;
        }
        most_controls_ = std::max(most_controls_, controls);
        // One share for the window's build, its child boxes included; the shadow's box around the
        // skin's root is the window's own.
        EXPECT_LE(controls, MarkupBuilder::kMaxBuildPieces + 1);
        // Each kind of refusal leaves one record per build: global.xml's, the window's.
        for (const auto& [message, count] : global_records_) EXPECT_EQ(count, 1) << "global.xml: " << message;
        for (const auto& [message, count] : window_records_) EXPECT_EQ(count, 1) << message;
    }

    void Report() const {
        std::printf("skin fuzz: %zu files, %d mutations, %d builds, %d refusals, %d events refused, at most %d controls\n",
                    files_.size(), mutations_, builds_, refusals_, event_refusals_, most_controls_);
    }

    platform::ScopedFakeBackend fake_;
    kesto::test::TempDir dir_;
    platform::MessageBoxHook previous_hook_;
    int builds_ = 0;
    int mutations_ = 0;
    int most_controls_ = 0;
    int refusals_ = 0;        // the builder's records
    int event_refusals_ = 0;  // events not dispatched again
    int selects_ = 0;
    std::map<std::string, int> global_records_;
    std::map<std::string, int> window_records_;
};

// A file that includes itself at its top level: the include is refused with exactly one record.
TEST_F(SkinFuzzTest, SelfIncludesOfEveryFileAreRefusedOnce) {
    for (const std::string& file : files_) {
        if (file == "global.xml") continue;
        SCOPED_TRACE(file);
        Restore();
        std::string text = pristine_[file];
        const size_t root = text.find('>', text.find("<Window"));
        if (root == std::string::npos) continue;
        text.insert(root + 1, "<Include source=\"" + file + "\" count=\"3\"/>");
        kesto::test::write_file(theme_ / file, text);
        BuildWindow(file);
        EXPECT_TRUE(global_records_.empty());
        const std::map<std::string, int>& records = window_records_;
        ASSERT_EQ(records.size(), 1u);
        EXPECT_NE(records.begin()->first.find("already being built"), std::string::npos);
        EXPECT_EQ(records.begin()->second, 1);
    }
}

// The sanitizer build's share: each kind of mutation on a few files.
TEST_F(SkinFuzzTest, ShortRound) {
    std::mt19937 random(75);
    for (int m = 0; m < static_cast<int>(Mutation::kCount); ++m) {
        for (int i = 0; i < 3; ++i) Round({static_cast<Mutation>(m)}, Pick(files_, random), random);
    }
    Report();
}

// About half a minute of random rounds over every file, after each kind of mutation on each file.
TEST_F(SkinFuzzTest, RandomMutationsSlow) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    std::mt19937 random(2026);
    for (const std::string& file : files_) {
        for (int m = 0; m < static_cast<int>(Mutation::kCount); ++m) Round({static_cast<Mutation>(m)}, file, random);
    }
    // Then one to three mutations at once.
    std::uniform_int_distribution<int> kind(0, static_cast<int>(Mutation::kCount) - 1);
    while (std::chrono::steady_clock::now() < deadline && mutations_ < 20000) {
        std::vector<Mutation> mutations;
        for (int i = std::uniform_int_distribution<int>(1, 3)(random); i > 0; --i) {
            mutations.push_back(static_cast<Mutation>(kind(random)));
        }
        Round(mutations, Pick(files_, random), random);
    }
    Report();
}

}  // namespace
}  // namespace ui
