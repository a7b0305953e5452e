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
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "base/string_util.h"
#include "platform/fake/fake_backend.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"
#include "tests/ui/ui_test_util.h"
#include "ui/box.h"
#include "ui/markup_builder.h"
#include "ui/skin_registry.h"
#include "ui/string_helper.h"
#include "ui/timer_queue.h"
#include "ui/window_impl_base.h"

namespace ui {
namespace {

namespace fs = std::filesystem;
using test::Wide;

std::string NarrowPath(const std::u16string& text) {
    std::string out;
    StringHelper::UnicodeToUtf8(text, out);
    return out;
}

std::string ReadSkinFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

enum class Mutation { kCut, kValues, kDuplicate, kSelfInclude, kCrossInclude, kSelfChildBox, kUnknownClass, kDeep, kCount };

const char* MutationName(Mutation m) {
    switch (m) {
    case Mutation::kCut: return "cut";
    case Mutation::kValues: return "values";
    case Mutation::kDuplicate: return "duplicate";
    case Mutation::kSelfInclude: return "self include";
    case Mutation::kCrossInclude: return "cross include";
    case Mutation::kSelfChildBox: return "self child box";
    case Mutation::kUnknownClass: return "unknown class";
    case Mutation::kDeep: return "10000 nested boxes";
    case Mutation::kCount: break;
    }
    return "";
}

class SkinFuzzTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ResetToolkit();
        // The installed resources beside the program, copied so mutated files can replace them.
        const fs::path installed = fs::path(NarrowPath(vbase::CurrentModuleDirectory())) / "resources";
        ASSERT_TRUE(fs::is_directory(installed / "themes" / "default")) << installed;
        fs::copy(installed / "themes" / "default", theme_, fs::copy_options::recursive);
        if (fs::is_directory(installed / "lang")) fs::copy(installed / "lang", dir_ / "lang", fs::copy_options::recursive);
        for (const auto& entry : fs::recursive_directory_iterator(theme_)) {
            if (entry.is_regular_file() && entry.path().extension() == ".xml") {
                files_.push_back(fs::relative(entry.path(), theme_).generic_string());
            }
        }
        std::sort(files_.begin(), files_.end());
        for (const std::string& file : files_) pristine_[file] = ReadSkinFile(theme_ / file);
        previous_hook_ = platform::SetMessageBoxHook(
            [](platform::WindowHandle, std::u16string_view, std::u16string_view, uint32_t) { return platform::IDOK; });
    }
    void TearDown() override {
        platform::SetMessageBoxHook(previous_hook_);
        TimerQueue::GetInstance().ResetForTesting();
        SkinRegistry::Shutdown();
        SkinRegistry::ResetForTesting();
    }

    // An opening tag's end, where an element can go in as its first child.
    size_t OpeningTagEnd(const std::string& text, std::mt19937& random) {
        std::vector<size_t> ends;
        for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
            if (at + 1 >= text.size() || text[at + 1] == '/' || text[at + 1] == '?' || text[at + 1] == '!') continue;
            const size_t end = text.find('>', at);
            if (end == std::string::npos) break;
            if (text[end - 1] != '/') ends.push_back(end + 1);
        }
        if (ends.empty()) return text.size();
        return ends[std::uniform_int_distribution<size_t>(0, ends.size() - 1)(random)];
    }

    std::string Pick(const std::vector<std::string>& from, std::mt19937& random) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
    }

    // Writes the mutated text of `file` (and maybe of another file it points at).
    void Mutate(Mutation mutation, const std::string& file, std::mt19937& random) {
        std::string text = ReadSkinFile(theme_ / file);
        const auto insert = [&](const std::string& what) { text.insert(OpeningTagEnd(text, random), what); };
        switch (mutation) {
        case Mutation::kCut:
            text.resize(std::uniform_int_distribution<size_t>(0, text.size())(random));
            break;
        case Mutation::kValues: {
            static const std::vector<std::string> kValues = {
                "99999999999999999999", "2147483647", "-2147483648", "-1", "", "abc", "1e309", "0x7fffffff",
                "-5,-5,-5,-5", "2147483647,2147483647,2147483647,2147483647", ",,,", "stretch", "auto", "#",
                "#ZZZZZZZZ", "true", std::string(5000, '9'), std::string(600, 'x')};
            static const std::regex kValue("=\"[^\"]*\"");
            std::string out;
            std::sregex_iterator it(text.begin(), text.end(), kValue), end;
            size_t copied = 0;
            const int odds = std::uniform_int_distribution<int>(1, 4)(random);
            for (; it != end; ++it) {
                out += text.substr(copied, static_cast<size_t>(it->position()) - copied);
                copied = static_cast<size_t>(it->position() + it->length());
                if (std::uniform_int_distribution<int>(0, odds)(random) == 0) {
                    out += "=\"" + Pick(kValues, random) + "\"";
                } else {
                    out += it->str();
                }
            }
            text = out + text.substr(copied);
            break;
        }
        case Mutation::kDuplicate: {
            // An element from its start to the first end tag of its name (or its own "/>").
            std::vector<std::pair<size_t, size_t>> spans;
            static const std::regex kStart("<([A-Za-z]+)[^<>]*?(/?)>");
            for (std::sregex_iterator it(text.begin(), text.end(), kStart), end; it != end; ++it) {
                const size_t from = static_cast<size_t>(it->position());
                if ((*it)[2].length() > 0) {
                    spans.emplace_back(from, static_cast<size_t>(it->length()));
                } else if (const size_t close = text.find("</" + (*it)[1].str() + ">", from); close != std::string::npos) {
                    spans.emplace_back(from, close + (*it)[1].length() + 3 - from);
                }
            }
            if (spans.empty()) break;
            const auto [from, length] = spans[std::uniform_int_distribution<size_t>(0, spans.size() - 1)(random)];
            const std::string element = text.substr(from, length);
            std::string copies;
            for (int i = std::uniform_int_distribution<int>(1, 64)(random); i > 0; --i) copies += element;
            text.insert(from, copies);
            break;
        }
        case Mutation::kSelfInclude:
            insert("<Include source=\"" + file + "\" count=\"" +
                   Pick({"1", "2", "3", "1000", "2147483647"}, random) + "\"/>");
            break;
        case Mutation::kCrossInclude: {
            const std::string other = Pick(files_, random);
            insert("<Include source=\"" + other + "\" count=\"" + Pick({"1", "3", "50"}, random) + "\"/><ChildBox xmlfile=\"" +
                   other + "\"/>");
            std::string back = ReadSkinFile(theme_ / other);
            back.insert(OpeningTagEnd(back, random),
                        "<ChildBox xmlfile=\"" + file + "\"/><Include source=\"" + file + "\" count=\"2\"/>");
            if (other != file) kesto::test::write_file(theme_ / other, back);
            break;
        }
        case Mutation::kSelfChildBox:
            insert("<ChildBox xmlfile=\"" + file + "\"/><VBox><ChildBox xmlfile=\"" + file + "\"/></VBox>");
            break;
        case Mutation::kUnknownClass: {
            insert("<NoSuchClass width=\"10\"><Control/><NoSuchClass/></NoSuchClass><Event type=\"nosuchevent\"/>");
            static const std::regex kTag("<([A-Za-z]+)([ />])");
            std::smatch found;
            if (std::regex_search(text, found, kTag)) {
                text.replace(static_cast<size_t>(found.position(1)), static_cast<size_t>(found.length(1)), "Unknown");
            }
            break;
        }
        case Mutation::kDeep: {
            std::string deep;
            for (int i = 0; i < 10000; ++i) deep += "<Box>";
            for (int i = 0; i < 10000; ++i) deep += "</Box>";
            insert(deep);
            break;
        }
        case Mutation::kCount:
            break;
        }
        kesto::test::write_file(theme_ / file, text);
    }

    void Restore() {
        for (const auto& [file, text] : pristine_) {
            if (ReadSkinFile(theme_ / file) != text) kesto::test::write_file(theme_ / file, text);
        }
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
        const int controls = BuildWindowOnce(file);
        window_records_ = BuilderRecords(log);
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
        for (Mutation m : mutations) Mutate(m, file, random);
        ++mutations_;
        const int controls = BuildWindow(file);
        most_controls_ = std::max(most_controls_, controls);
        // One share for the window's build, its child boxes included; the shadow's box around the
        // skin's root is the window's own.
        EXPECT_LE(controls, MarkupBuilder::kMaxBuildPieces + 1);
        // Each kind of refusal leaves one record per build: global.xml's, the window's.
        for (const auto& [message, count] : global_records_) EXPECT_EQ(count, 1) << "global.xml: " << message;
        for (const auto& [message, count] : window_records_) EXPECT_EQ(count, 1) << message;
    }

    platform::ScopedFakeBackend fake_;
    kesto::test::TempDir dir_;
    fs::path theme_ = dir_ / "theme";
    std::vector<std::string> files_;
    std::map<std::string, std::string> pristine_;
    platform::MessageBoxHook previous_hook_;
    int builds_ = 0;
    int mutations_ = 0;
    int most_controls_ = 0;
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
    std::printf("skin fuzz: %zu files, %d mutations, %d builds, at most %d controls\n", files_.size(), mutations_,
                builds_, most_controls_);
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
    std::printf("skin fuzz: %zu files, %d mutations, %d builds, at most %d controls\n", files_.size(), mutations_,
                builds_, most_controls_);
}

}  // namespace
}  // namespace ui
