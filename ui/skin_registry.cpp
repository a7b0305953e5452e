/*
 * Holds the process-wide skin state in one static object: the render factory, the create-control
 * callback, named fonts, colours and class attributes, loaded images and parsed row skins. Startup
 * fills it in a fixed order, and the static functions then read or extend the tables by name.
 * Fonts and parsed skins are owned by their tables, while images belong to whoever asked for them.
 * No lock guards any table, so callers must not use them from several threads at once.
 */
#include "ui/skin_registry.h"

#include <algorithm>

#include "platform/code_page.h"
#include "ui/dpi_scale.h"
#include "ui/box.h"
#include "ui/image.h"
#include "ui/markup_builder.h"
#include "ui/string_helper.h"
#include "ui/render_context.h"
#include "ui/resource_root.h"
#include "ui/string_table.h"

namespace ui {
namespace {

constexpr char16_t kDefaultTextColorName[] = u"textdefaultcolor";
constexpr char16_t kDefaultDisabledTextColorName[] = u"textdefaultdisablecolor";
// What "system" stands for on every system the program supports.
constexpr char16_t kSystemFace[] = u"微软雅黑";
constexpr char16_t kStockFace[] = u"MS Shell Dlg";

struct State {
    std::unique_ptr<IRenderFactory> factory;
    CreateControlCallback callback;
    std::map<std::u16string, std::u16string> classes;
    std::map<std::u16string, uint32_t> text_colors;
    std::map<std::u16string, std::unique_ptr<FontInfo>> fonts;
    std::u16string default_font_id;
    // Weak entries: the table finds a live picture again but does not keep it in memory.
    std::map<std::u16string, std::weak_ptr<ImageInfo>> images;
    std::u16string default_text_color_name = kDefaultTextColorName;
    std::u16string default_disabled_text_color_name = kDefaultDisabledTextColorName;
    // Parsed row skins by path, kept for the whole process.
    std::map<std::u16string, std::unique_ptr<MarkupBuilder>> markup;
};

State& S() {
    static State state;
    return state;
}

// Decimal digits are ASCII, so widening them one char at a time is exact.
std::u16string Decimal(size_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

FontInfo::~FontInfo() {
    if (font) FreeFontDescription(font);
}

// The parts are joined without a separator, so theme and language must bring their own:
// "C:/app/res" with "/dark" gives the root "C:/app/res/dark/". The strings come from
// resource_folder itself, not from the theme. The root and the callback are set before the global
// resource is built, so that they are in place while its markup is processed.
void SkinRegistry::Startup(const std::u16string& resource_folder, CreateControlCallback callback,
                           const std::u16string& theme, const std::u16string& language) {
    S().factory = CreateRenderFactory();
    SetResourcePath(resource_folder + theme);
    S().callback = std::move(callback);
    LoadGlobalResource();
    StringTable::GetInstance().LoadFromFile(resource_folder + language + u"/gdstrings.ini");
}

// Colours, classes, images and parsed skins stay. Afterwards GetRenderFactory and
// CreateRenderContext return null, and pointers from AddFont or GetFont are dead.
void SkinRegistry::Shutdown() {
    S().factory.reset();
    RemoveAllFonts();
}

std::u16string SkinRegistry::GetResourcePath() { return GetResourceRoot(); }

void SkinRegistry::SetResourcePath(const std::u16string& path) {
    std::u16string root = path;
    // "skin" becomes "skin/". An empty path stays empty, since a lone slash would name the root of
    // the file system.
    if (!root.empty() && root.back() != u'\\' && root.back() != u'/') root.push_back(u'/');
    SetResourceRoot(std::move(root));
}

IRenderFactory* SkinRegistry::GetRenderFactory() { return S().factory.get(); }

std::unique_ptr<IRenderContext> SkinRegistry::CreateRenderContext() {
    return S().factory ? S().factory->CreateRenderContext() : nullptr;
}

void SkinRegistry::SetCreateControlCallback(CreateControlCallback callback) {
    S().callback = std::move(callback);
}

const CreateControlCallback& SkinRegistry::GetCreateControlCallback() { return S().callback; }

void SkinRegistry::LoadGlobalResource() {
    MarkupBuilder builder;
    // A control element in the resource file has nowhere to go.
    delete builder.Create(u"global.xml");
}

std::string SkinRegistry::ResolveFontFamily(const std::u16string& face_name) {
    if (face_name.empty() || face_name == u"system" || face_name == kSystemFace ||
        face_name == u"新宋体" || face_name == kStockFace) {
        return kCjkFace;
    }
    return platform::WideToMultiByte(platform::kCodePageUtf8, face_name);
}

FontInfo* SkinRegistry::AddFont(const std::u16string& id, const std::u16string& face_name,
                                int32_t size, bool bold, bool underline, bool italic,
                                bool is_default) {
    State& s = S();
    // Without an id the font is numbered by the table's size: with three fonts present the key is
    // "3".
    const std::u16string key = id.empty() ? Decimal(s.fonts.size()) : id;
    auto info = std::make_unique<FontInfo>();
    info->face_name = face_name == u"system" ? std::u16string(kSystemFace) : face_name;
    // A negative size from a damaged skin draws nothing, as a size of 0.
    info->size = std::max(size, 0);
    DpiScale::GetInstance().ScaleInt(info->size);
    info->weight = kStockFontWeight + (bold ? 700 : 0);
    info->bold = bold;
    info->underline = underline;
    info->italic = italic;
    // DescribeFont reads the other fields, so it comes after the size is scaled and the style is
    // set.
    info->font = DescribeFont(*info);
    // The first font under a key wins. For a duplicate, the new description is freed with `info`
    // on return and the caller gets the existing font, which may still become the default.
    auto [it, inserted] = s.fonts.try_emplace(key, std::move(info));
    if (is_default) s.default_font_id = key;
    return it->second.get();
}

// An empty id means the default font. An unknown id gives null and does not fall back to the
// default. The table keeps ownership of the result.
FontInfo* SkinRegistry::GetFont(const std::u16string& id) {
    State& s = S();
    const auto it = s.fonts.find(id.empty() ? s.default_font_id : id);
    return it == s.fonts.end() ? nullptr : it->second.get();
}

// The default id is kept, so GetFont with an empty id gives null until a font is added under that
// id again.
void SkinRegistry::RemoveAllFonts() {
    S().fonts.clear();
}

std::u16string SkinRegistry::GetClassAttributes(const std::u16string& name) {
    const auto it = S().classes.find(name);
    return it == S().classes.end() ? std::u16string() : it->second;
}

void SkinRegistry::AddClass(const std::u16string& name, const std::u16string& attributes) {
    // Unlike AddFont, a later definition replaces the earlier one.
    S().classes[name] = attributes;
}

// An unknown name yields 0, and the lookup leaves an entry with that value in the table.
uint32_t SkinRegistry::GetTextColor(const std::u16string& name) { return S().text_colors[name]; }

void SkinRegistry::AddTextColor(const std::u16string& name, uint32_t argb) {
    S().text_colors[name] = argb;
}

std::u16string SkinRegistry::GetDefaultTextColorName() { return S().default_text_color_name; }

void SkinRegistry::SetDefaultTextColorName(const std::u16string& name) {
    S().default_text_color_name = name;
}

std::u16string SkinRegistry::GetDefaultDisabledTextColorName() {
    return S().default_disabled_text_color_name;
}

void SkinRegistry::SetDefaultDisabledTextColorName(const std::u16string& name) {
    S().default_disabled_text_color_name = name;
}

namespace {

// The cached builder of the file; a file that does not load is tried again next time.
MarkupBuilder* CachedBuilder(const std::u16string& path) {
    auto it = S().markup.find(path);
    if (it != S().markup.end()) return it->second.get();
    auto builder = std::make_unique<MarkupBuilder>();
    if (!builder->Load(path)) return nullptr;
    // The map owns the builder through a pointer, so the returned address stays valid while other
    // skins are added.
    return S().markup.emplace(path, std::move(builder)).first->second.get();
}

}  // namespace

Control* SkinRegistry::CreateBoxFromXml(const std::u16string& path, CreateControlCallback callback) {
    MarkupBuilder* builder = CachedBuilder(path);
    // The file is parsed once, but each call builds from it anew with its own callback.
    return builder ? builder->CreateFromParsed(nullptr, nullptr, nullptr, std::move(callback))
                   : nullptr;
}

Box* SkinRegistry::BuildBoxFromXml(Box* box, const std::u16string& path,
                                   CreateControlCallback callback) {
    MarkupBuilder* builder = CachedBuilder(path);
    if (!builder) return nullptr;
    // The cast is unchecked: the builder must hand back a Box or null here.
    return static_cast<Box*>(builder->CreateFromParsed(nullptr, nullptr, box, std::move(callback)));
}

std::shared_ptr<ImageInfo> SkinRegistry::GetImage(const std::u16string& path) {
    // Both slash styles lead to the same key, so one picture is not loaded twice.
    const std::u16string key = StringHelper::NormalizeSlashes(path);
    if (auto it = S().images.find(key); it != S().images.end()) {
        // An expired entry falls through to a fresh load, which overwrites it below.
        if (std::shared_ptr<ImageInfo> image = it->second.lock()) return image;
    }
    std::unique_ptr<ImageInfo> loaded = ImageInfo::LoadFromFile(key);
    if (!loaded) return nullptr;
    loaded->cached = true;
    // Runs when the last holder lets go. The entry is erased before the delete because the path
    // passed along lives inside the image. With `cached` cleared, the table is left alone.
    std::shared_ptr<ImageInfo> image(loaded.release(), [](ImageInfo* info) {
        if (info->cached && !info->path.empty()) RemoveCachedImage(info->path);
        delete info;
    });
    S().images[key] = image;
    return image;
}

// Never loads: null when the picture is absent or no longer held by anyone.
std::shared_ptr<ImageInfo> SkinRegistry::FindCachedImage(const std::u16string& path) {
    const auto it = S().images.find(StringHelper::NormalizeSlashes(path));
    return it == S().images.end() ? nullptr : it->second.lock();
}

// Only forgets the entry. Holders keep their image, and the next GetImage loads a new one.
void SkinRegistry::RemoveCachedImage(const std::u16string& path) {
    S().images.erase(StringHelper::NormalizeSlashes(path));
}

void SkinRegistry::ResetForTesting() {
    S() = State();
    // The resource root lives outside State, so it needs its own reset.
    SetResourceRoot(u"");
}

}  // namespace ui
