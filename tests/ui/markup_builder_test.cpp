#include "ui/markup_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/fake_backend.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"
#include "tests/ui/ui_test_util.h"
#include "ui/box.h"
#include "ui/child_box.h"
#include "ui/dpi_scale.h"
#include "ui/label.h"
#include "ui/skin_registry.h"
#include "ui/string_table.h"
#include "ui/timer_queue.h"

namespace ui {
namespace {

using test::Wide;

const std::string kData = KESTO_UI_TEST_DATA;

// Exposes the bubbled skin handlers a box holds.
class CountingBox : public Box {
public:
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
        return false;
    }
};

std::string Narrow(const std::u16string& text) {
    std::string out;
    StringHelper::UnicodeToUtf8(text, out);
    return out;
}

size_t SkinHandlers(const Control* control, EventKind kind) {
    const auto it = control->GetSkinEvents().find(kind);
    return it == control->GetSkinEvents().end() ? 0 : it->second.size();
}

class MarkupBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ResetToolkit();
        SkinRegistry::SetResourcePath(Wide(kData + "/theme"));
    }
    void TearDown() override {
        TimerQueue::GetInstance().ResetForTesting();
        SkinRegistry::ResetForTesting();
    }

    // Builds markup into a fresh root box.
    std::unique_ptr<Box> BuildInto(const std::u16string& markup, CreateControlCallback callback = nullptr) {
        auto root = std::make_unique<Box>();
        MarkupBuilder builder;
        builder.Create(markup, std::move(callback), nullptr, root.get());
        return root;
    }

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
    ASSERT_EQ(std::size(names), 29u);
    for (const char16_t* name : names) {
        std::unique_ptr<Control> made(MarkupBuilder::CreateControl(name));
        EXPECT_EQ(made != nullptr, MarkupBuilder::IsFactoryName(name)) << Narrow(name);
    }
    const auto made = [](const char16_t* name) { return std::unique_ptr<Control>(MarkupBuilder::CreateControl(name)); };
    EXPECT_NE(dynamic_cast<HBox*>(made(u"HBox").get()), nullptr);
    EXPECT_NE(dynamic_cast<VBox*>(made(u"VBox").get()), nullptr);
    EXPECT_NE(dynamic_cast<TileBox*>(made(u"TileBox").get()), nullptr);
    EXPECT_NE(dynamic_cast<ChildBox*>(made(u"ChildBox").get()), nullptr);
    auto box = made(u"Box");
    ASSERT_NE(dynamic_cast<Box*>(box.get()), nullptr);
    EXPECT_EQ(dynamic_cast<HBox*>(box.get()), nullptr);
    auto control = made(u"Control");
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(dynamic_cast<Box*>(control.get()), nullptr);
    EXPECT_EQ(MarkupBuilder::CreateControl(u"box"), nullptr);  // exact case
    EXPECT_EQ(MarkupBuilder::CreateControl(u"Window"), nullptr);
}

TEST_F(MarkupBuilderTest, UnknownNamesAskGlobalThenBuilderCallbackElseSkipSubtree) {
    std::vector<std::string> asked;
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
    EXPECT_EQ(asked, (std::vector<std::string>{"global GlobalRow", "global OwnRow", "own OwnRow",
                                               "global Nobody", "own Nobody"}));
    ASSERT_EQ(root->GetCount(), 3);
    EXPECT_EQ(root->GetItemAt(0)->GetName(), u"g");
    EXPECT_EQ(root->GetItemAt(1)->GetName(), u"o");
    EXPECT_EQ(root->GetItemAt(2)->GetName(), u"after");
}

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
    EXPECT_EQ(SkinHandlers(c, EventKind::Select), 2u);
    EXPECT_EQ(SkinHandlers(c, EventKind::Unselect), 2u);
    EXPECT_EQ(SkinHandlers(c, EventKind::ButtonDown), 0u);
    EXPECT_EQ(SkinHandlers(c, EventKind::None), 1u);
    const auto* box = dynamic_cast<CountingBox*>(root->GetItemAt(1));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->XmlBubbled(EventKind::Select), 2u);
    EXPECT_EQ(box->XmlBubbled(EventKind::Unselect), 2u);
    EXPECT_EQ(box->GetSkinEvents().size(), 0u);
    EXPECT_EQ(root->GetItemAt(2)->GetSkinEvents().size(), 0u);  // not a box: nothing bubbled
    EXPECT_EQ(MarkupBuilder::ParseEventKind(u"valuechange"), EventKind::ValueChange);
    EXPECT_EQ(MarkupBuilder::ParseEventKind(u"Select"), EventKind::None);
}

TEST_F(MarkupBuilderTest, IncludeCountsAndTheDepthCap) {
    auto root = BuildInto(u"<Window><Include source=\"rows/item.xml\" count=\"3\"/>"
                          u"<Include source=\"rows/item.xml\" count=\"0\"/>"
                          u"<Include source=\"rows/item.xml\" count=\"-2\"/>"
                          u"<Include source=\"rows/missing.xml\"/></Window>");
    EXPECT_EQ(root->GetCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(root->GetItemAt(i)->GetName(), u"item");

    kesto::test::LogCapture log;
    auto looped = BuildInto(u"<Window><Include source=\"rows/self.xml\"/></Window>");
    // Each level adds one control, and 16 nested includes are allowed.
    EXPECT_EQ(looped->GetCount(), MarkupBuilder::kMaxIncludeDepth);
    EXPECT_EQ(log.records().size(), 1u);
}

TEST_F(MarkupBuilderTest, ElementsBelowTheDepthCapAreSkippedWithOneRecord) {
    kesto::test::LogCapture log;
    std::u16string markup = u"<Window>";
    for (int i = 0; i < 300; ++i) markup += u"<Box>";
    for (int i = 0; i < 300; ++i) markup += u"</Box>";
    markup += u"</Window>";
    auto root = BuildInto(markup);
    int depth = 0;
    for (Control* c = root.get(); auto* box = dynamic_cast<Box*>(c); ++depth) {
        c = box->GetCount() ? box->GetItemAt(0) : nullptr;
    }
    EXPECT_EQ(depth, 1 + MarkupBuilder::kMaxElementDepth);
    EXPECT_EQ(log.records().size(), 1u);
}

TEST_F(MarkupBuilderTest, ClassesTextColoursAndFontsOfGlobal) {
    MarkupBuilder builder;
    EXPECT_EQ(builder.Create(
                  u"<Global defaultfontcolor=\"dc\" disabledfontcolor=\"ddc\">"
                  u"<Class name=\"a\" value=\"width=&quot;5&quot;\" height=\"9\"/>"
                  u"<Class name=\"b\" height=\"9\" value=\"width=&quot;5&quot;\"/>"
                  u"<Class name=\"c\" _value=\"3\"/><Class value=\"x\"/>"
                  u"<TextColor name=\"hash\" value=\"#FF00FF00\"/><TextColor name=\"bare\" value=\"FF00FF00\"/>"
                  u"<TextColor name=\"empty\" value=\"\"/>"
                  u"<Font id=\"f\" name=\"system\"/><Font id=\"g\" size=\"30\"/></Global>"),
              nullptr);
    EXPECT_EQ(SkinRegistry::GetClassAttributes(u"a"), u"width=\"5\" height=\"9\"");
    EXPECT_EQ(SkinRegistry::GetClassAttributes(u"b"), u"height=\"9\"width=\"5\"");
    EXPECT_EQ(SkinRegistry::GetClassAttributes(u"c"), u"value=\"3\"");
    EXPECT_EQ(SkinRegistry::GetTextColor(u"hash"), 0xFF00FF00u);
    EXPECT_EQ(SkinRegistry::GetTextColor(u"bare"), 0x0F00FF00u);
    EXPECT_EQ(SkinRegistry::GetTextColor(u"empty"), 0u);
    EXPECT_EQ(SkinRegistry::GetDefaultTextColorName(), u"dc");
    EXPECT_EQ(SkinRegistry::GetDefaultDisabledTextColorName(), u"ddc");
    ASSERT_NE(SkinRegistry::GetFont(u"f"), nullptr);
    EXPECT_EQ(SkinRegistry::GetFont(u"f")->size, 12);
    EXPECT_EQ(SkinRegistry::GetFont(u"g"), nullptr);  // no face name
}

TEST_F(MarkupBuilderTest, WindowAttributesInDocumentOrder) {
    platform::MonitorInfo monitor;
    monitor.monitor = {0, 0, 1920, 1080};
    monitor.work = {0, 0, 1920, 1040};
    monitor.flags = platform::MONITORINFOF_PRIMARY;
    fake_.SetMonitors({monitor});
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
        std::unique_ptr<Control> made(builder.Create(c.markup, nullptr, &window));
        EXPECT_EQ(window.GetInitialSize(), c.size) << Narrow(c.markup);
        platform::Rect r;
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
    EXPECT_EQ(window.GetClassAttributeList(u"own"), u"width=\"3\"");
    EXPECT_EQ(SkinRegistry::GetClassAttributes(u"own"), u"");
}

TEST_F(MarkupBuilderTest, NonBoxParentAndRefusingBox) {
    auto root = BuildInto(u"<Window><Control name=\"outer\"><Control name=\"inner\"/></Control>"
                          u"<Closed name=\"closed\"><Control/></Closed><Control name=\"last\"/></Window>",
                          [](const std::u16string& name) -> Control* {
                              return name == u"Closed" ? new ClosedBox() : nullptr;
                          });
    ASSERT_EQ(root->GetCount(), 3);
    EXPECT_EQ(root->GetItemAt(0)->GetName(), u"outer");
    EXPECT_EQ(dynamic_cast<Box*>(root->GetItemAt(1))->GetCount(), 0);
    EXPECT_EQ(root->GetItemAt(2)->GetName(), u"last");
}

TEST_F(MarkupBuilderTest, UserBoxTakesTheFirstContentElementsAttributes) {
    Box user;
    MarkupBuilder builder;
    Control* made = builder.Create(u"<Window><Class name=\"k\"/><HBox name=\"row\" width=\"50\">"
                                   u"<Control name=\"x\"/><Control name=\"y\"/></HBox></Window>",
                                   nullptr, nullptr, nullptr, &user);
    EXPECT_EQ(made, &user);
    EXPECT_EQ(user.GetName(), u"row");
    EXPECT_EQ(user.GetFixedWidth(), 50);
    ASSERT_EQ(user.GetCount(), 2);
    EXPECT_EQ(user.GetItemAt(1)->GetName(), u"y");
    Box other;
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
    kesto::test::write_file(path, "<Window><Control name=\"second\"/></Window>");
    std::unique_ptr<Control> b(SkinRegistry::CreateBoxFromXml(Wide(path), nullptr));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetName(), u"first");
    Box box;
    EXPECT_EQ(SkinRegistry::BuildBoxFromXml(&box, Wide(path), nullptr), &box);
    EXPECT_EQ(box.GetName(), u"first");
    EXPECT_EQ(SkinRegistry::CreateBoxFromXml(Wide(dir.string() + "/missing.xml"), nullptr), nullptr);
    EXPECT_EQ(SkinRegistry::BuildBoxFromXml(&box, Wide(dir.string() + "/missing.xml"), nullptr), nullptr);

    // A child box builds through the same cache.
    auto child = std::make_unique<ChildBox>();
    child->SetAttribute(u"xmlfile", Wide(path));
    child->Init();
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
    AnimationPlayer* width = label->GetAnimator().GetPlayer(AnimationType::Width);
    AnimationPlayer* height = label->GetAnimator().GetPlayer(AnimationType::Height);
    ASSERT_NE(width, nullptr);
    ASSERT_NE(height, nullptr);

    test::HostWindow host;
    auto* box = new Box();
    auto* twin = new Label();
    twin->SetText(u"Kesto notes");
    box->Add(twin);
    host.SetRoot(box);
    const Size in_window = twin->EstimateSize(Size{100000, 100000});
    EXPECT_GT(in_window.cx, 0);
    EXPECT_EQ(width->GetEndValue(), in_window.cx);
    EXPECT_EQ(height->GetEndValue(), in_window.cy);
    SkinRegistry::Shutdown();
}

}  // namespace
}  // namespace ui
