// The installation files the build places beside this program: the theme's global.xml and
// skins load, every picture a skin names is there and decodes, every text id has its string.

#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/string_util.h"
#include "platform/fake/fake_backend.h"
#include "platform/image_codec.h"
#include "tests/ui/ui_test_util.h"
#include "ui/child_box.h"
#include "ui/control.h"
#include "ui/dpi_scale.h"
#include "ui/image.h"
#include "ui/markup_builder.h"
#include "ui/skin_registry.h"
#include "ui/string_table.h"
#include "ui/timer_queue.h"
#include "ui/xml_document.h"

namespace ui {
namespace {

namespace fs = std::filesystem;
using test::Wide;

// UTF-16 text becomes UTF-8 here, since the paths are built from narrow strings and the failure
// messages are printed as such.
std::string Narrow(const std::u16string& text) {
    std::string out;
    StringHelper::UnicodeToUtf8(text, out);
    return out;
}

// The folder hangs off the module's directory and not off the working directory, so the tests can
// be started from anywhere.
fs::path ResourcesFolder() { return fs::path(Narrow(vbase::CurrentModuleDirectory())) / "resources"; }
fs::path ThemeFolder() { return ResourcesFolder() / "themes" / "default"; }

// The size test has to come first: for a text shorter than the tail the unsigned subtraction would
// wrap round, and compare would throw for a position past the end.
bool EndsWith(const std::u16string& text, std::u16string_view tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The file of an image attribute: "file='...'" or the whole value.
std::u16string ImageFile(const std::u16string& value) {
    // In "file='a.png' x='1'" the name starts six characters after the match, the length of
    // "file='", and ends before the next quote. Without a closing quote the result is empty;
    // joined to a folder it names the folder itself, so the caller's regular-file check fails.
    const size_t at = value.find(u"file='");
    if (at == std::u16string::npos) return value;
    const size_t start = at + 6;
    const size_t end = value.find(u'\'', start);
    return end == std::u16string::npos ? std::u16string() : value.substr(start, end - start);
}

// Starts the skin registry on the installed resources for each test, with the fake platform
// backend in place of a real one.
class InstalledFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ResetToolkit();
        // The theme and language folders are given relative to the resource folder, which needs
        // its trailing slash here. "themes/default" must stay the same folder as ThemeFolder(), or
        // the tests would check other files than the registry loads.
        SkinRegistry::Startup(Wide(ResourcesFolder().string() + "/"), nullptr, u"themes/default", u"lang/zh_CN");
    }
    void TearDown() override {
        // The timers, the registry and the string table are process-wide, so whatever stays in
        // them would reach the next test. The fake backend is a member and is destroyed after
        // TearDown, so it is still there while the registry shuts down.
        TimerQueue::GetInstance().ResetForTesting();
        SkinRegistry::Shutdown();
        SkinRegistry::ResetForTesting();
        StringTable::GetInstance().ResetForTesting();
    }

    platform::ScopedFakeBackend fake_;
};

TEST_F(InstalledFilesTest, StartupReadsTheThemeAndTheLanguageFile) {
    ASSERT_TRUE(fs::is_regular_file(ThemeFolder() / "global.xml"));
    // An empty font name must give the very same FontInfo as id "0"; the pointers are compared,
    // not the contents.
    FontInfo* font = SkinRegistry::GetFont(u"");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font, SkinRegistry::GetFont(u"0"));
    EXPECT_EQ(font->size, 12);
    EXPECT_FALSE(font->bold);
    ASSERT_NE(SkinRegistry::GetFont(u"1"), nullptr);
    EXPECT_TRUE(SkinRegistry::GetFont(u"1")->bold);
    EXPECT_EQ(SkinRegistry::GetDefaultTextColorName(), u"textdefaultcolor");
    EXPECT_EQ(SkinRegistry::GetDefaultDisabledTextColorName(), u"textdefaultdisablecolor");
    // Colours are ARGB with the alpha in the top byte, so 0xFF333333 is an opaque dark grey.
    EXPECT_EQ(SkinRegistry::GetTextColor(u"textdefaultcolor"), 0xFF333333u);
    EXPECT_EQ(SkinRegistry::GetTextColor(u"textdefaultdisablecolor"), 0xFFA1A1A1u);
    // The search is for a substring, so an attribute such as normalimage= satisfies it as well as
    // a plain image=.
    for (const char16_t* name : {u"vscrollbar", u"hscrollbar", u"checkbox", u"option"}) {
        EXPECT_NE(SkinRegistry::GetClassAttributes(name).find(u"image="), std::u16string::npos) << Narrow(name);
    }
    EXPECT_EQ(StringTable::GetInstance().GetStringById(u"STRID_PUBLIC_CLOSE"), u"关闭");
}

TEST_F(InstalledFilesTest, EverySkinLoadsWithItsPicturesAndTexts) {
    std::vector<fs::path> skins;
    for (const auto& entry : fs::recursive_directory_iterator(ThemeFolder())) {
        if (entry.is_regular_file() && entry.path().extension() == ".xml") skins.push_back(entry.path());
    }
    // A theme folder with fewer than two skins would leave the loop below with next to nothing to
    // check and still pass.
    ASSERT_GE(skins.size(), 2u);
    // Pictures are collected in a set under their normalized paths, so one shared by several skins
    // is decoded once, after the walk.
    std::set<std::string> pictures;
    for (const fs::path& skin : skins) {
        const fs::path relative = skin.lexically_relative(ThemeFolder());
        SCOPED_TRACE(relative.string());
        XmlDocument document;
        // A skin that does not parse ends the whole test here, because the walk below needs a
        // valid root.
        ASSERT_TRUE(document.LoadFromFile(Wide(skin.string()))) << Narrow(document.GetErrorMessage()) << " " << Narrow(document.GetErrorLocation());
        // Pictures are named from a window's skin folder (one level under the theme); the
        // shared skins (global.xml, public/) are read by every window.
        const std::string top = relative.begin()->string();
        // The pictures of cef/login_register.xml resolve from the cef folder, while those of
        // global.xml, which has no parent folder, and of anything under public/ resolve from
        // public.
        const fs::path window_folder =
            ThemeFolder() / (relative.has_parent_path() && top != "public" ? top : "public");
        // The tree is walked with an explicit stack instead of recursion. The order of the visits
        // does not matter, as each node is checked on its own.
        std::vector<XmlNode> stack{document.GetRoot()};
        while (!stack.empty()) {
            // The node is copied before the pop, since a reference to the last element would
            // dangle after it.
            const XmlNode node = stack.back();
            stack.pop_back();
            for (XmlNode child = node.GetChild(); child.IsValid(); child = child.GetSibling()) stack.push_back(child);
            for (int i = 0; i < node.GetAttributeCount(); ++i) {
                const std::u16string name = node.GetAttributeName(i);
                const std::u16string value = node.GetAttributeValue(i);
                // Matching the end of the name takes in the variants for single states, such as
                // normalimage, along with the plain attribute.
                if (EndsWith(name, u"image")) {
                    const fs::path file = (window_folder / Narrow(ImageFile(value))).lexically_normal();
                    EXPECT_TRUE(fs::is_regular_file(file)) << Narrow(name) << " " << file;
                    pictures.insert(file.string());
                } else if (EndsWith(name, u"textid")) {
                    EXPECT_FALSE(StringTable::GetInstance().GetStringById(value).empty()) << Narrow(value);
                } else if (name == u"source" && std::u16string_view(node.GetName()) == u"Include") {
                    // An Include names its file from the theme folder, unlike a picture, which is
                    // named from the window's folder.
                    EXPECT_TRUE(fs::is_regular_file(ThemeFolder() / Narrow(value))) << Narrow(value);
                }
            }
        }
        // The skip stands after the attribute walk, so the pictures and texts of global.xml are
        // checked too; it is just not built as a control.
        if (relative == "global.xml") continue;
        MarkupBuilder builder;
        // The pointer takes over the built tree and frees it before the next skin is built.
        std::unique_ptr<Control> built(builder.Create(Wide(skin.string())));
        EXPECT_NE(built, nullptr);
    }
    // The shadow's built-in picture, from a window's folder.
    const fs::path shadow = (ThemeFolder() / "public" / Narrow(ImageFile(Shadow::kDefaultImage))).lexically_normal();
    // This name comes from a constant in the code, so the attribute walk does not meet it unless a
    // skin happens to repeat it.
    EXPECT_TRUE(fs::is_regular_file(shadow)) << shadow;
    pictures.insert(shadow.string());
    // A file can exist and still be damaged, so each one is decoded as well. A missing picture is
    // reported twice, here and at its attribute.
    for (const std::string& picture : pictures) {
        EXPECT_NE(platform::DecodeImageFile(picture), nullptr) << picture;
    }
}

TEST_F(InstalledFilesTest, IconAndShadowPictures) {
    // Where the windows and the tray look for it: beside the skins.
    const auto icon = platform::DecodeImageFile((ThemeFolder() / "icon.png").string());
    // A copy in the resource root would also be a failure: the icon belongs to the theme.
    EXPECT_FALSE(fs::exists(ResourcesFolder() / "icon.png"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 64);
    EXPECT_EQ(icon->height, 64);
    // The shadow fades outwards from the content edge, 14 pixels in, and stretches from a
    // corner of 30.
    const auto shadow = platform::DecodeImageFile((ThemeFolder() / "public/bk/bk_shadow.png").string());
    ASSERT_NE(shadow, nullptr);
    // Two corners of 30 pixels need at least 60 in each direction, or they would overlap.
    ASSERT_GE(shadow->width, 60);
    ASSERT_GE(shadow->height, 60);
    ASSERT_FALSE(shadow->frames.empty());
    cairo_surface_t* surface = shadow->frames[0];
    // Cairo requires a flush before the pixels are read directly, so that pending drawing has
    // reached the memory.
    cairo_surface_flush(surface);
    const auto alpha = [&](int x, int y) {
        // The stride is in bytes and can exceed four times the width, so the row is found in bytes
        // and only then read as 32-bit pixels. The shift by 24 leaves the alpha, 0 to 255.
        const uint8_t* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        return reinterpret_cast<const uint32_t*>(row)[x] >> 24;
    };
    const int mid = shadow->height / 2;
    // Along the middle row the alpha starts at 0 and rises through columns 4 and 10. Column 15 is
    // past the content edge at 14 and already has the value of the centre.
    EXPECT_EQ(alpha(0, mid), 0u);
    EXPECT_LT(alpha(4, mid), alpha(10, mid));
    EXPECT_LT(alpha(10, mid), alpha(15, mid));
    EXPECT_EQ(alpha(15, mid), alpha(shadow->width / 2, mid));
    EXPECT_EQ(alpha(mid, 0), 0u);
    EXPECT_EQ(alpha(0, 0), 0u);
}

// The element names and classes the login windows and the guide rely on.
TEST_F(InstalledFilesTest, LoginWindowsAndGuideSkins) {
    const struct {
        const char* skin;
        std::vector<std::pair<std::string, std::string>> named;  // {name, element}
    } skins[] = {
        {"cef/login_register.xml",
         {{"login_register_cef_control", "CefControl"},
          {"login_register_close_btn", "Button"},
          {"login_register_btn_dev_tool", "Button"}}},
        {"cef/qq_wchat_login.xml",
         {{"qq_wchat_login_dlg_cef_control", "CefControl"},
          {"qq_wchat_login_dlg_close_btn", "Button"},
          {"qq_wchat_login_dlg_btn_dev_tool", "Button"}}},
        {"guideui/guide.xml", {{"guid-tab", "TabBox"}, {"next", "Button"}, {"skip", "Button"}}},
    };
    for (const auto& s : skins) {
        SCOPED_TRACE(s.skin);
        XmlDocument document;
        ASSERT_TRUE(document.LoadFromFile(Wide((ThemeFolder() / s.skin).string())));
        std::map<std::string, std::string> elements;  // name -> element
        std::map<std::string, int> children;          // name -> element children
        std::vector<XmlNode> stack{document.GetRoot()};
        while (!stack.empty()) {
            const XmlNode node = stack.back();
            stack.pop_back();
            // The count takes in direct children only; grandchildren are counted when their own
            // parent is popped.
            int count = 0;
            for (XmlNode child = node.GetChild(); child.IsValid(); child = child.GetSibling()) {
                stack.push_back(child);
                ++count;
            }
            for (int i = 0; i < node.GetAttributeCount(); ++i) {
                if (std::u16string(node.GetAttributeName(i)) != u"name") continue;
                const std::string name = Narrow(node.GetAttributeValue(i));
                // When two elements share a name, the one visited last replaces the other in both
                // maps.
                elements[name] = Narrow(node.GetName());
                children[name] = count;
            }
        }
        // Indexing the map adds an empty entry for a name that was not found, so a missing element
        // shows up as a mismatch against an empty string.
        for (const auto& [name, element] : s.named) EXPECT_EQ(elements[name], element) << name;
        // For the guide this entry exists even if the element is missing, because the loop above
        // has just looked it up; the child count is then 0 and fails. The other skins do not get
        // here unless they hold the name.
        if (elements.count("guid-tab")) {
            EXPECT_EQ(children["guid-tab"], 8);
        }
    }
    for (const char16_t* id : {u"STRID_LOGIN_TITLE", u"STRID_GUIDE_NEXT", u"STRID_GUIDE_SKIP", u"STRID_GUIDE_TITLE7"})
        EXPECT_FALSE(StringTable::GetInstance().GetStringById(id).empty()) << Narrow(id);
}

}  // namespace
}  // namespace ui
