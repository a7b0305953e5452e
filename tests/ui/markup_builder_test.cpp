/*
 * Builds skin markup through MarkupBuilder and checks what comes out: the tree of controls, the
 * entries left in SkinRegistry, the attributes set on a window, and the number of log records.
 * Most cases pass a markup string or a file path to Create with a root box that receives the
 * controls; others call the registry, a ChildBox or a whole window, which reach the builder by
 * themselves. The registry and the timer queue are process-wide, so the fixture resets them around
 * each test. Small subclasses of Box and Control expose or count what the public interface does
 * not show. Files that a test has to write go to a temporary folder, and windows run on a fake
 * platform backend.
 */
#include "ui/markup_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/fake_backend.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"
#include "tests/ui/test_window.h"
#include "tests/ui/ui_test_util.h"
#include "ui/box.h"
#include "ui/child_box.h"
#include "ui/dpi_scale.h"
#include "ui/label.h"
#include "ui/skin_registry.h"
#include "ui/string_table.h"
#include "ui/timer_queue.h"
#include "ui/window_impl_base.h"

namespace ui {
namespace {

using test::Wide;

// Has no trailing slash, so each use adds its own separator, as in kData + "/theme".
const std::string kData = KESTO_UI_TEST_DATA;

// Exposes the bubbled skin handlers a box holds.
class CountingBox : public Box {
public:
    // Looks the kind up with find, so a kind without handlers gives 0 and adds no entry to the
    // map.
    size_t XmlBubbled(EventKind kind) const {
        const auto it = xml_bubbled_events_.find(kind);
        return it == xml_bubbled_events_.end() ? 0 : it->second.size();
    }
};

// A box that takes no children.
class ClosedBox : public Box {
public:
    bool Add(Control* child) override {
        (void)child;
        // False tells the caller that the child was not taken. The box keeps no pointer to it, so
        // its count stays 0.
        return false;
    }
};

std::string Narrow(const std::u16string& text) {
    std::string out;
    StringHelper::UnicodeToUtf8(text, out);
    return out;
}

// Both calls of GetSkinEvents must give the same map, because the iterator of one is compared with
// the end of the other.
size_t SkinHandlers(const Control* control, EventKind kind) {
    const auto it = control->GetSkinEvents().find(kind);
    return it == control->GetSkinEvents().end() ? 0 : it->second.size();
}

class MarkupBuilderTest : public ::testing::Test {
protected:
    // The toolkit is reset first and the path set afterwards, so each test starts from the theme
    // folder. Relative sources such as rows/item.xml are meant to be found from there.
    void SetUp() override {
        test::ResetToolkit();
        SkinRegistry::SetResourcePath(Wide(kData + "/theme"));
    }
    // Runs after the test body, when the roots and windows local to it are already gone.
    void TearDown() override {
        TimerQueue::GetInstance().ResetForTesting();
        SkinRegistry::ResetForTesting();
    }

    // Builds markup into a fresh root box.
    std::unique_ptr<Box> BuildInto(const std::u16string& markup, CreateControlCallback callback = nullptr) {
        // The caller owns the root and, through it, the controls built below it. The builder dies
        // when this helper returns, so the tree must not depend on it. No window is given, so the
        // controls are built without one.
        auto root = std::make_unique<Box>();
        MarkupBuilder builder;
        builder.Create(markup, std::move(callback), nullptr, root.get());
        return root;
    }

    // Both members exist before SetUp and last until after TearDown, so the resets at either end
    // still run with the fake backend in place.
    kesto::test::TempDir dir_;
    platform::ScopedFakeBackend fake_;
};

TEST_F(MarkupBuilderTest, FactoryNamesMakeTheirClass) {
    // Every element name of the factory; the ones whose class has not landed yet give none.
    const char16_t* const names[] = {
        u"Box", u"HBox", u"VBox", u"TileBox", u"TabBox", u"ChildBox", u"ListBox", u"HListBox",
        u"VListBox", u"TileListBox", u"VirtualListBox", u"TreeView", u"TreeNode",
        u"ListContainerElement", u"Control", u"Label", u"Button", u"CheckBox", u"Option",
        u"LabelBox", u"ButtonBox", u"CheckBoxBox", u"OptionBox", u"ScrollBar", u"Progress",
        u"Slider", u"CircleProgress", u"Combo", u"RichEdit"};
    // Guards the list itself: a name added or dropped here by mistake fails before the loop runs.
    ASSERT_EQ(std::size(names), 29u);
    for (const char16_t* name : names) {
        // Compares the two answers with each other and not with a fixed result, so a name without
        // a class passes as long as IsFactoryName also says no.
        std::unique_ptr<Control> made(MarkupBuilder::CreateControl(name));
        EXPECT_EQ(made != nullptr, MarkupBuilder::IsFactoryName(name)) << Narrow(name);
    }
    // Returns an owner, so an object made inside an EXPECT line lives to the end of that statement
    // and is then destroyed.
    const auto made = [](const char16_t* name) { return std::unique_ptr<Control>(MarkupBuilder::CreateControl(name)); };
    EXPECT_NE(dynamic_cast<HBox*>(made(u"HBox").get()), nullptr);
    EXPECT_NE(dynamic_cast<VBox*>(made(u"VBox").get()), nullptr);
    EXPECT_NE(dynamic_cast<TileBox*>(made(u"TileBox").get()), nullptr);
    EXPECT_NE(dynamic_cast<ChildBox*>(made(u"ChildBox").get()), nullptr);
    auto box = made(u"Box");
    ASSERT_NE(dynamic_cast<Box*>(box.get()), nullptr);
    // HBox derives from Box, so the cast above would accept one too; this line shows that the name
    // gave the plain class.
    EXPECT_EQ(dynamic_cast<HBox*>(box.get()), nullptr);
    auto control = made(u"Control");
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(dynamic_cast<Box*>(control.get()), nullptr);
    EXPECT_EQ(MarkupBuilder::CreateControl(u"box"), nullptr);  // exact case
    EXPECT_EQ(MarkupBuilder::CreateControl(u"Window"), nullptr);
}

TEST_F(MarkupBuilderTest, UnknownNamesAskGlobalThenBuilderCallbackElseSkipSubtree) {
    std::vector<std::string> asked;
    // The callback holds a reference to the local list, so it must not be called once this test
    // has returned.
    SkinRegistry::SetCreateControlCallback([&](const std::u16string& name) -> Control* {
        asked.push_back("global " + Narrow(name));
        return name == u"GlobalRow" ? new Control() : nullptr;
    });
    auto root = BuildInto(
        u"<Window><GlobalRow name=\"g\"/><OwnRow name=\"o\"/><Nobody name=\"n\"><Control name=\"lost\"/></Nobody>"
        u"<Control name=\"after\"/></Window>",
        [&](const std::u16string& name) -> Control* {
            asked.push_back("own " + Narrow(name));
            return name == u"OwnRow" ? new Box() : nullptr;
        });
    // GlobalRow stops at the global callback, which makes it. OwnRow and Nobody go on to the
    // builder's callback, which gives five questions in all. Control is not in the list because
    // the factory makes it without asking.
    EXPECT_EQ(asked, (std::vector<std::string>{"global GlobalRow", "global OwnRow", "own OwnRow",
                                               "global Nobody", "own Nobody"}));
    // Nobody is dropped together with its child "lost", while its sibling "after" is still built:
    // g, o and after make 3.
    ASSERT_EQ(root->GetCount(), 3);
    EXPECT_EQ(root->GetItemAt(0)->GetName(), u"g");
    EXPECT_EQ(root->GetItemAt(1)->GetName(), u"o");
    EXPECT_EQ(root->GetItemAt(2)->GetName(), u"after");
}

// One handler is stored for each pair of type and receiver. Event elements fill the control's own
// map, and BubbledEvent elements fill a separate map that only a box has.
TEST_F(MarkupBuilderTest, EventElementsAttachTypeTimesReceiverHandlers) {
    auto root = BuildInto(
        u"<Window><Control name=\"c\">"
        u"<Event type=\"select unselect\" receiver=\"a  b\" applyattribute=\"width=&quot;7&quot;\"/>"
        u"<Event type=\"buttondown\" receiver=\"\"/>"
        u"<Event type=\"nosuchword\" receiver=\"a\"/>"
        u"</Control><Counting name=\"box\"><BubbledEvent type=\"select unselect\" receiver=\"a b\"/>"
        u"<Control name=\"a\"/></Counting>"
        u"<Control name=\"plain\"><BubbledEvent type=\"select\" receiver=\"a\"/></Control></Window>",
        [](const std::u16string& name) -> Control* { return name == u"Counting" ? new CountingBox() : nullptr; });
    ASSERT_EQ(root->GetCount(), 3);
    const Control* c = root->GetItemAt(0);
    // Two types times two receivers: select gets one handler for a and one for b. The double space
    // between the names adds no empty receiver, or this would be 3.
    EXPECT_EQ(SkinHandlers(c, EventKind::Select), 2u);
    EXPECT_EQ(SkinHandlers(c, EventKind::Unselect), 2u);
    // An empty receiver list gives zero pairs, so nothing is attached for this type.
    EXPECT_EQ(SkinHandlers(c, EventKind::ButtonDown), 0u);
    // The unknown word is not dropped: it parses to None, and its one receiver is stored under
    // that kind.
    EXPECT_EQ(SkinHandlers(c, EventKind::None), 1u);
    const auto* box = dynamic_cast<CountingBox*>(root->GetItemAt(1));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->XmlBubbled(EventKind::Select), 2u);
    EXPECT_EQ(box->XmlBubbled(EventKind::Unselect), 2u);
    // The bubbled handlers must not show up among the box's own events as well.
    EXPECT_EQ(box->GetSkinEvents().size(), 0u);
    EXPECT_EQ(root->GetItemAt(2)->GetSkinEvents().size(), 0u);  // not a box: nothing bubbled
    EXPECT_EQ(MarkupBuilder::ParseEventKind(u"valuechange"), EventKind::ValueChange);
    // Type words are matched in exact case, so the capital letter makes this an unknown word.
    EXPECT_EQ(MarkupBuilder::ParseEventKind(u"Select"), EventKind::None);
}

TEST_F(MarkupBuilderTest, IncludeCountsAndTheDepthCap) {
    auto root = BuildInto(u"<Window><Include source=\"rows/item.xml\" count=\"3\"/>"
                          u"<Include source=\"rows/item.xml\" count=\"0\"/>"
                          u"<Include source=\"rows/item.xml\" count=\"-2\"/>"
                          u"<Include source=\"rows/missing.xml\"/></Window>");
    // The first Include gives 3 controls. A count of 0, a negative count and a missing file each
    // add none, and none of them stops the build.
    EXPECT_EQ(root->GetCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(root->GetItemAt(i)->GetName(), u"item");

    // A chain of distinct files: each level adds one control, and 16 nested includes are allowed.
    for (int i = 0; i < 20; ++i) {
        kesto::test::write_file(dir_ / ("level" + std::to_string(i) + ".xml"),
                                "<Window><Control/><Include source=\"" + (dir_ / ("level" + std::to_string(i + 1) + ".xml")).string() +
                                    "\"/></Window>");
    }
    // Starts after the first build, so whatever the missing file logged there is not counted
    // below.
    kesto::test::LogCapture log;
    auto chained = BuildInto(u"<Window><Include source=\"" + Wide((dir_ / "level0.xml").string()) + u"\"/></Window>");
    // level0 to level15 are 16 nested files with one control each. The Include of level16 is then
    // refused with one record, so the files after it, and level20 which is never written, are not
    // reached.
    EXPECT_EQ(chained->GetCount(), MarkupBuilder::kMaxIncludeDepth);
    EXPECT_EQ(log.records().size(), 1u);
}

// Skins that include themselves, directly or through others, by Include or by ChildBox: the
// file already being built is refused, so each case builds a handful of controls and leaves one
// log record.
TEST_F(MarkupBuilderTest, FilesAlreadyBeingBuiltAreRefused) {
    const auto path = [this](const char* name) { return (dir_ / name).string(); };
    const auto write = [&](const char* name, const std::string& body) {
        kesto::test::write_file(path(name), "<Window>" + body + "</Window>");
    };
    // Paths are absolute here, so the files are found whatever the resource path is.
    const auto include = [&](const char* name, int count) {
        return "<Include source=\"" + path(name) + "\" count=\"" + std::to_string(count) + "\"/>";
    };
    const auto child = [&](const char* name) { return "<ChildBox xmlfile=\"" + path(name) + "\"/>"; };
    write("self.xml", "<Control/>" + include("self.xml", 3));
    // Building ping gives its own control, then pong twice with one control each: 1 + 2 = 3. Both
    // passes through pong are refused when they ask for ping again, yet they share one log record.
    write("ping.xml", "<Control/>" + include("pong.xml", 2));
    write("pong.xml", "<Control/>" + include("ping.xml", 2));
    write("child.xml", "<VBox><Control/>" + child("child.xml") + "</VBox>");
    // Expected from mixed_a: its control, the VBox, the ChildBox in it and the control of mixed_b,
    // so 4. The Include that leads back to mixed_a is refused although a ChildBox lies between the
    // two.
    write("mixed_a.xml", "<Control/><VBox>" + child("mixed_b.xml") + "</VBox>");
    write("mixed_b.xml", "<Control/>" + include("mixed_a.xml", 2));

    // Every control of a tree, the root included.
    const std::function<int(Control*)> count_tree = [&](Control* control) {
        int n = 1;
        if (auto* box = dynamic_cast<Box*>(control)) {
            for (int i = 0; i < box->GetCount(); ++i) n += count_tree(box->GetItemAt(i));
        }
        return n;
    };
    // The xml field holds either a file path or inline markup, since Create takes both in the same
    // argument.
    struct Case {
        const char* name;
        std::u16string xml;  // built into a root box of a window
        int controls;        // below the root
    };
    const Case cases[] = {
        {"a file that includes itself", Wide(path("self.xml")), 1},
        {"markup that includes a self-including file 3 times", Wide("<Window>" + include("self.xml", 3) + "</Window>"), 3},
        {"two files that include each other", Wide(path("ping.xml")), 3},
        {"a child box of its own file", Wide(path("child.xml")), 3},
        {"a child box whose file includes the first one", Wide(path("mixed_a.xml")), 4},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps the record counts apart.
        kesto::test::LogCapture log;
        test::HostWindow window;
        auto* root = new Box();
        window.SetRoot(root);
        MarkupBuilder builder;
        builder.Create(c.xml, nullptr, &window, root);
        EXPECT_EQ(count_tree(root) - 1, c.controls) << c.name;
        EXPECT_EQ(log.records().size(), 1u) << c.name;
        window.SetRoot(nullptr);
        // Nothing in this loop pumps messages, so the delete-later message is handed to the window
        // directly.
        window.HandleMessage(kMsgDeleteLater, 0, 0);
    }

    // A child box initialised on its own counts as the first build of the chain.
    kesto::test::LogCapture log;
    test::HostWindow window;
    // Declared after the window, so it is destroyed first, while the window it points to still
    // exists.
    ChildBox alone;
    alone.SetWindow(&window);
    alone.SetAttribute(u"xmlfile", Wide(path("child.xml")));
    alone.Init();
    // The VBox, its control and the inner ChildBox make 3. The inner box stays empty because its
    // file is the one being built.
    EXPECT_EQ(count_tree(&alone) - 1, 3);
    EXPECT_EQ(log.records().size(), 1u);
}

// Includes multiply the builds (count="50" three levels deep asks for 125,000 files): one
// outermost build stops at its share of controls and nested builds with one record, and the
// next build has its own share.
TEST_F(MarkupBuilderTest, OneBuildStopsAtItsShareOfControls) {
    kesto::test::write_file(dir_ / "leaf.xml", "<Window><Control/></Window>");
    for (const char* level : {"mid", "top"}) {
        // top asks for mid 50 times and mid for leaf 50 times; with the 50 in the markup below
        // that makes 50 * 50 * 50 leaves.
        const std::string inner = std::string(level) == "mid" ? "leaf.xml" : "mid.xml";
        kesto::test::write_file(dir_ / (std::string(level) + ".xml"),
                                "<Window><Include source=\"" + (dir_ / inner).string() + "\" count=\"50\"/></Window>");
    }
    kesto::test::LogCapture log;
    auto root = BuildInto(u"<Window><Include source=\"" + Wide((dir_ / "top.xml").string()) + u"\" count=\"50\"/></Window>");
    EXPECT_LT(root->GetCount(), MarkupBuilder::kMaxBuildPieces);
    // Nested builds use up the share too. One mid costs 1 build plus 50 leaves of a build and a
    // control each, 101 pieces for 50 controls, so a little under half of the share ends up as
    // controls. A third is a loose lower bound.
    EXPECT_GT(root->GetCount(), MarkupBuilder::kMaxBuildPieces / 3);
    EXPECT_EQ(log.records().size(), 1u);
    auto next = BuildInto(u"<Window><Include source=\"" + Wide((dir_ / "mid.xml").string()) + u"\"/></Window>");
    // The full 50 controls and no new record show that the spent share did not carry over from the
    // build before.
    EXPECT_EQ(next->GetCount(), 50);
    EXPECT_EQ(log.records().size(), 1u);
}

// A skinned window of one file, as the program's windows are made.
class SkinWindow : public WindowImplBase {
public:
    // The flag is written from the destructor, so it must outlive the window.
    SkinWindow(std::u16string folder, bool* deleted) : folder_(std::move(folder)), deleted_(deleted) {}
    ~SkinWindow() override { *deleted_ = true; }
    std::u16string WindowClassName() const override { return u"KestoBuilderShare"; }
    std::u16string GetSkinFolder() override { return folder_; }
    // Must match the file name the test below writes into the skin folder.
    std::u16string GetSkinFile() override { return u"window.xml"; }

private:
    std::u16string folder_;
    bool* deleted_;
};

// A window's skin is built at its creation, and child boxes left empty there fill themselves when
// the root is set: both draw on one share of controls, and each refusal leaves one record.
TEST_F(MarkupBuilderTest, AWindowsChildBoxesShareItsBuild) {
    // Makes n sibling controls as text. They need no nested builds, so nearly the whole share
    // turns into controls.
    const auto controls = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += "<Control/>";
        return text;
    };
    const std::string chunk = (dir_ / "chunk.xml").string();
    const std::string window_skin = (dir_ / "window.xml").string();
    // Three fills of 40,000 controls each, after 30,000 of the window's own; the skin includes
    // itself and the chunk holds a child box of itself, both refused.
    kesto::test::write_file(chunk, "<Window><VBox><ChildBox xmlfile=\"" + chunk + "\"/>" + controls(40000) +
                                       "</VBox></Window>");
    kesto::test::write_file(window_skin, "<Window size=\"400,300\"><VBox><Include source=\"" + window_skin + "\"/>" +
                                             controls(30000) + "<ChildBox xmlfile=\"" + chunk + "\"/><ChildBox xmlfile=\"" +
                                             chunk + "\"/><ChildBox xmlfile=\"" + chunk + "\"/></VBox></Window>");
    const std::function<int(Control*)> count_tree = [&](Control* control) {
        int n = 1;
        if (auto* box = dynamic_cast<Box*>(control)) {
            for (int i = 0; i < box->GetCount(); ++i) n += count_tree(box->GetItemAt(i));
        }
        return n;
    };
    // The second round would come out nearly empty if the first window had used up a share common
    // to all windows.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first window" : "a later window");
        kesto::test::LogCapture log;
        bool deleted = false;
        // Held by a raw pointer because the window deletes itself after its handle is destroyed,
        // which the deleted flag confirms at the end of the round.
        auto* window = new SkinWindow(Wide(dir_.str() + "/"), &deleted);
        const platform::WindowHandle h =
            window->Create({}, u"share", platform::WS_POPUP | platform::WS_VISIBLE, 0, false, Rect(0, 0, 400, 300));
        ASSERT_TRUE(h);
        ASSERT_NE(window->GetRoot(), nullptr);
        const int built = count_tree(window->GetRoot());
        // The window's root (and the shadow's box, if any) are not the skin's.
        EXPECT_LE(built, MarkupBuilder::kMaxBuildPieces + 2);
        // The skin's 30,000 and the first fill's 40,000 make about 70,000, so the second fill runs
        // into the limit. Separate shares for the fills would push the total past the upper bound
        // above.
        EXPECT_GT(built, MarkupBuilder::kMaxBuildPieces * 9 / 10);
        // The skin's Include of itself and the chunk's box of itself are both refused, but the
        // whole window logs this once.
        EXPECT_EQ(log.matching("already being built").size(), 1u);
        EXPECT_EQ(log.matching("100000 controls").size(), 1u);
        EXPECT_EQ(log.records().size(), 2u);
        platform::DestroyWindow(h);
        // Lets the queued work run before the flag is read, since the window need not be gone when
        // DestroyWindow returns.
        fake_.RunUntilIdle();
        EXPECT_TRUE(deleted);
    }
}

TEST_F(MarkupBuilderTest, ElementsBelowTheDepthCapAreSkippedWithOneRecord) {
    kesto::test::LogCapture log;
    std::u16string markup = u"<Window>";
    for (int i = 0; i < 300; ++i) markup += u"<Box>";
    for (int i = 0; i < 300; ++i) markup += u"</Box>";
    markup += u"</Window>";
    auto root = BuildInto(markup);
    int depth = 0;
    // Walks down the first children and counts boxes. A null or a control that is no box fails the
    // cast and ends the walk.
    for (Control* c = root.get(); auto* box = dynamic_cast<Box*>(c); ++depth) {
        c = box->GetCount() ? box->GetItemAt(0) : nullptr;
    }
    // The extra 1 is the root box passed in. The 300 nested boxes must stay above the cap for this
    // test to mean anything.
    EXPECT_EQ(depth, 1 + MarkupBuilder::kMaxElementDepth);
    EXPECT_EQ(log.records().size(), 1u);
}

TEST_F(MarkupBuilderTest, ClassesTextColoursAndFontsOfGlobal) {
    MarkupBuilder builder;
    // A Global element fills the registry and builds no control, so null is the expected result
    // and not a failure.
    EXPECT_EQ(builder.Create(
                  u"<Global defaultfontcolor=\"dc\" disabledfontcolor=\"ddc\">"
                  u"<Class name=\"a\" value=\"width=&quot;5&quot;\" height=\"9\"/>"
                  u"<Class name=\"b\" height=\"9\" value=\"width=&quot;5&quot;\"/>"
                  u"<Class name=\"c\" _value=\"3\"/><Class value=\"x\"/>"
                  u"<TextColor name=\"hash\" value=\"#FF00FF00\"/><TextColor name=\"bare\" value=\"FF00FF00\"/>"
                  u"<TextColor name=\"empty\" value=\"\"/>"
                  u"<Font id=\"f\" name=\"system\"/><Font id=\"g\" size=\"30\"/></Global>"),
              nullptr);
    // Attributes are joined in document order. The text of value is taken over as it stands and a
    // space follows it, but none is put before it, which is why the next result has no gap.
    EXPECT_EQ(SkinRegistry::GetClassAttributes(u"a"), u"width=\"5\" height=\"9\"");
    EXPECT_EQ(SkinRegistry::GetClassAttributes(u"b"), u"height=\"9\"width=\"5\"");
    // The leading underscore is removed, which lets a class carry an attribute that is itself
    // called value.
    EXPECT_EQ(SkinRegistry::GetClassAttributes(u"c"), u"value=\"3\"");
    EXPECT_EQ(SkinRegistry::GetTextColor(u"hash"), 0xFF00FF00u);
    // The first character is skipped without a look at it. Without a hash the first F is lost, and
    // F00FF00 reads as 0x0F00FF00.
    EXPECT_EQ(SkinRegistry::GetTextColor(u"bare"), 0x0F00FF00u);
    EXPECT_EQ(SkinRegistry::GetTextColor(u"empty"), 0u);
    EXPECT_EQ(SkinRegistry::GetDefaultTextColorName(), u"dc");
    EXPECT_EQ(SkinRegistry::GetDefaultDisabledTextColorName(), u"ddc");
    ASSERT_NE(SkinRegistry::GetFont(u"f"), nullptr);
    // The markup gives no size for this font, so 12 is the default.
    EXPECT_EQ(SkinRegistry::GetFont(u"f")->size, 12);
    EXPECT_EQ(SkinRegistry::GetFont(u"g"), nullptr);  // no face name
}

TEST_F(MarkupBuilderTest, WindowAttributesInDocumentOrder) {
    platform::MonitorInfo monitor;
    monitor.monitor = {0, 0, 1920, 1080};
    // The work area is 1040 high, not 1080, so a heightpercent of 0.5 gives 520 in the cases
    // below.
    monitor.work = {0, 0, 1920, 1040};
    monitor.flags = platform::MONITORINFOF_PRIMARY;
    fake_.SetMonitors({monitor});
    // A shadow corner of 8 on each side adds 16 to a size read after it: 400,300 becomes 416,316,
    // but stays as it is when size comes first. The percent height is limited before the shadow is
    // added: 520 + 16 = 536, with a maximum of 400 it is 400 + 16 = 416, and a minimum of 600
    // lifts 520 to 600.
    struct Case {
        const char16_t* markup;
        Size size;
    } const cases[] = {
        {u"<Window shadowattached=\"true\" shadowcorner=\"8,8,8,8\" size=\"400,300\"><Control/></Window>", {416, 316}},
        {u"<Window size=\"400,300\" shadowattached=\"true\" shadowcorner=\"8,8,8,8\"><Control/></Window>", {400, 300}},
        {u"<Window shadowattached=\"true\" shadowcorner=\"8,8,8,8\" size=\"400,300\" heightpercent=\"0.5\"/>", {416, 536}},
        {u"<Window shadowattached=\"true\" shadowcorner=\"8,8,8,8\" heightpercent=\"0.5\"/>", {16, 536}},
        {u"<Window shadowattached=\"true\" shadowcorner=\"8,8,8,8\" maxinfo=\"500,400\" size=\"400,300\" "
         u"heightpercent=\"0.5\"/>", {416, 416}},
        {u"<Window mininfo=\"100,600\" size=\"400,300\" heightpercent=\"0.5\"/>", {400, 600}},
    };
    for (const Case& c : cases) {
        test::HostWindow window;
        MarkupBuilder builder;
        // With no parent box the built control belongs to the caller. It is null for the markups
        // without content, and it is destroyed before the window.
        std::unique_ptr<Control> made(builder.Create(c.markup, nullptr, &window));
        EXPECT_EQ(window.GetInitialSize(), c.size) << Narrow(c.markup);
        platform::Rect r;
        // The platform window must have been resized as well, not just the stored initial size.
        platform::GetWindowRect(window.GetHWND(), &r);
        EXPECT_EQ(r.right - r.left, c.size.cx);
        EXPECT_EQ(r.bottom - r.top, c.size.cy);
    }
    test::HostWindow window;
    MarkupBuilder builder;
    std::unique_ptr<Control> made(builder.Create(u"<Window caption=\"0,0,0,30\" sizebox=\"4,4,4,4\" roundcorner=\"3,3\" custom_shadow=\"1,2,3,4\">"
                   u"<Class name=\"own\" width=\"3\"/><Control/></Window>",
                   nullptr, &window));
    EXPECT_EQ(window.GetCaptionRect(), Rect(0, 0, 0, 30));
    EXPECT_EQ(window.GetSizeBox(), Rect(4, 4, 4, 4));
    EXPECT_EQ(window.GetRoundCorner(), (Size{3, 3}));
    EXPECT_EQ(window.GetAlphaFixCorner(), Rect(1, 2, 3, 4));
    // A Class inside a Window element belongs to that window, so the registry lookup after this
    // one finds nothing.
    EXPECT_EQ(window.GetClassAttributeList(u"own"), u"width=\"3\"");
    EXPECT_EQ(SkinRegistry::GetClassAttributes(u"own"), u"");
}

TEST_F(MarkupBuilderTest, NonBoxParentAndRefusingBox) {
    auto root = BuildInto(u"<Window><Control name=\"outer\"><Control name=\"inner\"/></Control>"
                          u"<Closed name=\"closed\"><Control/></Closed><Control name=\"last\"/></Window>",
                          [](const std::u16string& name) -> Control* {
                              return name == u"Closed" ? new ClosedBox() : nullptr;
                          });
    // Neither the parent that is no box nor the box that refuses its child stops the build: the
    // siblings after them still arrive.
    ASSERT_EQ(root->GetCount(), 3);
    EXPECT_EQ(root->GetItemAt(0)->GetName(), u"outer");
    EXPECT_EQ(dynamic_cast<Box*>(root->GetItemAt(1))->GetCount(), 0);
    EXPECT_EQ(root->GetItemAt(2)->GetName(), u"last");
}

// Counts the instances alive, to see which built controls were destroyed.
class CountedControl : public Control {
public:
    CountedControl() { ++alive; }
    ~CountedControl() override { --alive; }
    // Counts over all instances, so the exact numbers below hold only if no earlier instance is
    // left alive.
    static inline int alive = 0;
};

// Controls that can join no parent are destroyed, not lost: those an Include builds under a
// control that is no box, and those after the first at a level without a parent.
TEST_F(MarkupBuilderTest, ControlsWithNowhereToGoAreDestroyed) {
    const CreateControlCallback counted = [](const std::u16string& name) -> Control* {
        return name == u"Counted" ? new CountedControl() : nullptr;
    };
    kesto::test::write_file(dir_ / "two.xml", "<Window><Counted/><Counted/></Window>");
    const std::u16string include = u"<Include source=\"" + Wide((dir_ / "two.xml").string()) + u"\"/>";
    {
        auto root = BuildInto(u"<Window><Label name=\"l\">" + include + u"</Label><Counted/></Window>", counted);
        ASSERT_EQ(root->GetCount(), 2);
        // Three are built: the two under the label have no box to join and are destroyed, and the
        // sibling of the label stays.
        EXPECT_EQ(CountedControl::alive, 1);
    }
    EXPECT_EQ(CountedControl::alive, 0);
    MarkupBuilder builder;
    std::unique_ptr<Control> first(builder.Create(u"<Window><Counted/>" + include + u"<Counted/></Window>", counted));
    EXPECT_NE(dynamic_cast<CountedControl*>(first.get()), nullptr);
    // Four are built at the top level, one before the Include, two by it and one after. The first
    // is returned and the other three are destroyed.
    EXPECT_EQ(CountedControl::alive, 1);
    first.reset();
    EXPECT_EQ(CountedControl::alive, 0);
}

TEST_F(MarkupBuilderTest, UserBoxTakesTheFirstContentElementsAttributes) {
    Box user;
    MarkupBuilder builder;
    Control* made = builder.Create(u"<Window><Class name=\"k\"/><HBox name=\"row\" width=\"50\">"
                                   u"<Control name=\"x\"/><Control name=\"y\"/></HBox></Window>",
                                   nullptr, nullptr, nullptr, &user);
    // The HBox is not created: its name, width and children go to the given box. The result is the
    // caller's own object on the stack, so it must not be deleted.
    EXPECT_EQ(made, &user);
    EXPECT_EQ(user.GetName(), u"row");
    EXPECT_EQ(user.GetFixedWidth(), 50);
    ASSERT_EQ(user.GetCount(), 2);
    EXPECT_EQ(user.GetItemAt(1)->GetName(), u"y");
    Box other;
    // With no content element there is nothing to apply, and null comes back although a box was
    // given. The cut-off markup after this gives the same answer.
    EXPECT_EQ(builder.Create(u"<Window><Class name=\"k\"/></Window>", nullptr, nullptr, nullptr, &other), nullptr);
    EXPECT_EQ(builder.Create(u"<Window><Control", nullptr, nullptr, nullptr, &other), nullptr);
}

TEST_F(MarkupBuilderTest, CachedRowSkinsParseOnce) {
    const std::filesystem::path dir = dir_ / "skin";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "row.xml").string();
    kesto::test::write_file(path, "<Window><Control name=\"first\"/></Window>");
    std::unique_ptr<Control> a(SkinRegistry::CreateBoxFromXml(Wide(path), nullptr));
    ASSERT_NE(a, nullptr);
    // Changes the file after its first use, so that a second read of it would show up as a
    // different name.
    kesto::test::write_file(path, "<Window><Control name=\"second\"/></Window>");
    std::unique_ptr<Control> b(SkinRegistry::CreateBoxFromXml(Wide(path), nullptr));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetName(), u"first");
    Box box;
    // Fills an existing box and returns that same box, while CreateBoxFromXml gives a new control
    // that the caller owns.
    EXPECT_EQ(SkinRegistry::BuildBoxFromXml(&box, Wide(path), nullptr), &box);
    EXPECT_EQ(box.GetName(), u"first");
    EXPECT_EQ(SkinRegistry::CreateBoxFromXml(Wide(dir.string() + "/missing.xml"), nullptr), nullptr);
    EXPECT_EQ(SkinRegistry::BuildBoxFromXml(&box, Wide(dir.string() + "/missing.xml"), nullptr), nullptr);

    // A child box builds through the same cache.
    auto child = std::make_unique<ChildBox>();
    child->SetAttribute(u"xmlfile", Wide(path));
    child->Init();
    // Here the file's control becomes a child of the box. BuildBoxFromXml above put the same
    // element's name on the box itself.
    ASSERT_EQ(child->GetCount(), 1);
    EXPECT_EQ(child->GetItemAt(0)->GetName(), u"first");
}

TEST_F(MarkupBuilderTest, RegistryStartupReadsGlobalXml) {
    SkinRegistry::Startup(Wide(kData + "/"), nullptr, u"theme", u"lang");
    ASSERT_NE(SkinRegistry::GetFont(u""), nullptr);
    EXPECT_EQ(SkinRegistry::GetFont(u""), SkinRegistry::GetFont(u"0"));
    EXPECT_TRUE(SkinRegistry::GetFont(u"1")->bold);
    EXPECT_EQ(SkinRegistry::GetFont(u"2")->size, 12);
    EXPECT_EQ(SkinRegistry::GetClassAttributes(u"caption_btn"), u"width=\"20\" height=\"20\"");
    EXPECT_EQ(SkinRegistry::GetClassAttributes(u"row_text"), u"width=\"stretch\" height=\"24\"");
    EXPECT_EQ(SkinRegistry::GetTextColor(u"textdefaultcolor"), 0xFF333333u);
    EXPECT_EQ(StringTable::GetInstance().GetStringById(u"title"), u"Fixture");
    SkinRegistry::Shutdown();

    for (const char* theme : {"missing", "broken_theme"}) {
        // Clears what the good theme or the previous round loaded, so the empty lookups below
        // speak for this theme alone.
        SkinRegistry::ResetForTesting();
        SkinRegistry::Startup(Wide(kData + "/"), nullptr, Wide(theme), u"lang");
        EXPECT_EQ(SkinRegistry::GetFont(u""), nullptr) << theme;
        EXPECT_EQ(SkinRegistry::GetTextColor(u"textdefaultcolor"), 0u);
        EXPECT_EQ(SkinRegistry::GetClassAttributes(u"caption_btn"), u"");
        SkinRegistry::Shutdown();
    }
}

TEST_F(MarkupBuilderTest, BrokenSkinsBuildWithoutHarm) {
    kesto::test::LogCapture log;
    SkinRegistry::SetResourcePath(Wide(kData));
    // Passes when each file is built without a crash; no result is compared. A new window and root
    // for each file keep one bad skin from affecting the next, whatever order the folder is listed
    // in.
    for (const auto& entry : std::filesystem::directory_iterator(kData + "/broken")) {
        test::HostWindow window;
        auto root = std::make_unique<Box>();
        MarkupBuilder builder;
        builder.Create(Wide(entry.path().string()), nullptr, &window, root.get());
    }
    auto root = std::make_unique<Box>();
    MarkupBuilder builder;
    builder.Create(Wide(kData + "/broken/overflow.xml"), nullptr, nullptr, root.get());
    ASSERT_EQ(root->GetCount(), 1);
    // A width too large for 32 bits is held at the maximum and does not wrap to a negative number.
    EXPECT_EQ(root->GetItemAt(0)->GetFixedWidth(), INT32_MAX);
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// A label built without a window measures on a scratch context of the render factory: the size
// fades that estimate at once get the size the label has inside a window.
TEST_F(MarkupBuilderTest, LabelWithoutWindowMeasuresOnAScratchContext) {
    SkinRegistry::Startup(Wide(kData + "/"), nullptr, u"theme", u"lang");
    auto root = BuildInto(u"<Window><Label name=\"l\" text=\"Kesto notes\" fadewidth=\"true\" fadeheight=\"true\"/></Window>");
    ASSERT_EQ(root->GetCount(), 1);
    auto* label = dynamic_cast<Label*>(root->GetItemAt(0));
    ASSERT_NE(label, nullptr);
    // The players exist right after the build, so their end values were set from the measurement
    // made without a window.
    AnimationPlayer* width = label->GetAnimator().GetPlayer(AnimationType::Width);
    AnimationPlayer* height = label->GetAnimator().GetPlayer(AnimationType::Height);
    ASSERT_NE(width, nullptr);
    ASSERT_NE(height, nullptr);

    test::HostWindow host;
    auto* box = new Box();
    // Gets the same text but no fade attributes, so its estimate is the plain size to compare
    // with.
    auto* twin = new Label();
    twin->SetText(u"Kesto notes");
    box->Add(twin);
    host.SetRoot(box);
    // The available size is far larger than the text needs, so it does not limit the estimate.
    const Size in_window = twin->EstimateSize(Size{100000, 100000});
    // Without this check, two failed measurements of 0 would agree and the test would pass.
    EXPECT_GT(in_window.cx, 0);
    EXPECT_EQ(width->GetEndValue(), in_window.cx);
    EXPECT_EQ(height->GetEndValue(), in_window.cy);
    SkinRegistry::Shutdown();
}

}  // namespace
}  // namespace ui
