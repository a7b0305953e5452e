#pragma once
// The toolkit's process-wide state: where the theme's files are, the render factory, and the
// resources global.xml defines for every window (fonts, classes, text colours, the names of the
// default text colours).
//
// Fonts are pango font descriptions built from {face, pixel height as absolute size, weight,
// italic}; underline is applied where text is laid out. "system" becomes "微软雅黑" as on
// every supported system; it, "新宋体" and the stock GUI face resolve to "Noto Sans CJK SC",
// while the record keeps the face name as given (the render context's 新宋体 rule reads it).
// The stored weight is the Win32 one (stock 400, bold 1,100); 700 or more is bold for pango.
//
// Thread: the UI thread only. Nothing here throws or reports to the user.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ui/render_objects.h"

typedef struct _PangoFontDescription PangoFontDescription;

namespace ui {

class Box;
class Control;
class ImageInfo;

// Makes a control for an element name of a skin, or returns none.
using CreateControlCallback = std::function<Control*(const std::u16string&)>;

struct FontInfo {
    FontInfo() = default;
    ~FontInfo();
    FontInfo(const FontInfo&) = delete;
    FontInfo& operator=(const FontInfo&) = delete;

    PangoFontDescription* font = nullptr;  // owned
    std::u16string face_name;              // as used, after the "system" substitution
    int32_t size = 0;                      // pixel height after DPI scaling
    int32_t weight = 400;                  // stock weight, plus 700 for bold
    bool bold = false;
    bool underline = false;
    bool italic = false;
};

// The pango description of the font (its face with the CJK face behind it, its pixel size, bold
// from weight 700, italic), made where text is drawn so that only the render context knows pango.
// The caller owns it and frees it with FreeFontDescription.
PangoFontDescription* DescribeFont(const FontInfo& info);
void FreeFontDescription(PangoFontDescription* font);

class SkinRegistry {
public:
    // The stock GUI font every font starts from: 12 px, weight 400.
    static constexpr int32_t kStockFontSize = 12;
    static constexpr int32_t kStockFontWeight = 400;
    // The face fontconfig is asked for in place of the Windows faces.
    static constexpr const char* kCjkFace = "Noto Sans CJK SC";

    // Installs a fresh render factory, sets the resource root to folder + theme, keeps the
    // callback, reads global.xml and loads folder + language + "/gdstrings.ini" into the string
    // table.
    static void Startup(const std::u16string& resource_folder, CreateControlCallback callback,
                        const std::u16string& theme, const std::u16string& language);
    // Deletes the render factory, then every font.
    static void Shutdown();

    static std::u16string GetResourcePath();
    // Stores the path with a "/" appended unless it is empty or ends with "\" or "/".
    static void SetResourcePath(const std::u16string& path);

    static IRenderFactory* GetRenderFactory();
    // A new render context from the factory; none before Startup.
    static std::unique_ptr<IRenderContext> CreateRenderContext();
    static void SetCreateControlCallback(CreateControlCallback callback);
    static const CreateControlCallback& GetCreateControlCallback();

    // Builds global.xml from the resource root; a missing or broken file adds nothing.
    static void LoadGlobalResource();

    // An empty id becomes the table's entry count ("0", "1", ...). Returns the font the table
    // holds for the id afterwards (the earlier one for a duplicate id), none when the font
    // cannot be made. `is_default` makes the id the default font id.
    static FontInfo* AddFont(const std::u16string& id, const std::u16string& face_name,
                             int32_t size, bool bold, bool underline, bool italic,
                             bool is_default);
    // An empty id means the default font id; none for an id never added.
    static FontInfo* GetFont(const std::u16string& id);
    static void RemoveAllFonts();
    // The family name pango is given for a face name.
    static std::string ResolveFontFamily(const std::u16string& face_name);

    // "" for a class never defined.
    static std::u16string GetClassAttributes(const std::u16string& name);
    static void AddClass(const std::u16string& name, const std::u16string& attributes);

    // A name never defined yields 0 and is entered with 0.
    static uint32_t GetTextColor(const std::u16string& name);
    static void AddTextColor(const std::u16string& name, uint32_t argb);
    static std::u16string GetDefaultTextColorName();
    static void SetDefaultTextColorName(const std::u16string& name);
    static std::u16string GetDefaultDisabledTextColorName();
    static void SetDefaultDisabledTextColorName(const std::u16string& name);

    // Skin files of repeated rows, parsed once per path for the process (a later change of the
    // file is not seen); none when the file does not load.
    static Control* CreateBoxFromXml(const std::u16string& path, CreateControlCallback callback);
    static Box* BuildBoxFromXml(Box* box, const std::u16string& path,
                                CreateControlCallback callback);

    // The shared picture of the file (slashes normalised to make the key): the cached one,
    // else a fresh decode entered in the cache; none when it cannot be loaded. The entry goes
    // when the last holder lets go.
    static std::shared_ptr<ImageInfo> GetImage(const std::u16string& path);
    // The cached picture, never loading; none when absent.
    static std::shared_ptr<ImageInfo> FindCachedImage(const std::u16string& path);
    static void RemoveCachedImage(const std::u16string& path);

    // Every table empty, the default names and the resource root back to their first state,
    // no render factory.
    static void ResetForTesting();
};

}  // namespace ui
