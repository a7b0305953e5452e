/*
 * Turns a loaded skin document into live controls. Build first applies what the root defines, so
 * window settings and classes are in place before ParseLevel walks the elements. ParseLevel makes
 * a control, sets its attributes, builds its children and then adds it to its parent; an Include
 * runs a second builder into the same parent. Builders share one SkinBuildState with the piece
 * count, the include chain and the current depth, so a build started inside another counts against
 * the outer one. A BuildSession has to be open before that state is used, because opening the
 * outermost one resets the counters.
 */
#include "ui/markup_builder.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>
#include <string_view>
#include <unordered_map>

#include "base/logger.h"
#include "platform/code_page.h"
#include "platform/window/desktop.h"
#include "platform/window/window.h"
#include "ui/attribute_values.h"
#include "ui/box.h"
#include "ui/child_box.h"
#include "ui/circle_progress.h"
#include "ui/combo.h"
#include "ui/control.h"
#include "ui/dpi_scale.h"
#include "ui/list_box.h"
#include "ui/rich_edit.h"
#include "ui/option.h"
#include "ui/resource_root.h"
#include "ui/scroll_bar.h"
#include "ui/slider.h"
#include "ui/string_helper.h"
#include "ui/tab_box.h"
#include "ui/tree_view.h"
#include "ui/virtual_list_box.h"
#include "ui/window.h"

namespace ui {
namespace {

using namespace AttributeValue;

using Maker = Control* (*)();

// Gives the classes in the table one plain function type, so the table can be constexpr. T needs a
// default constructor and a conversion to Control*; the caller owns the new object.
template <typename T>
Control* Make() {
    return new T();
}

struct FactoryEntry {
    // Points at a string literal, so FindMaker can key its map with views of it and copy nothing.
    const char16_t* name;
    Maker make;
};

// Element name -> class. Each control class adds its row here when it lands.
constexpr FactoryEntry kFactory[] = {
    {u"Box", &Make<Box>},
    {u"HBox", &Make<HBox>},
    {u"VBox", &Make<VBox>},
    {u"TileBox", &Make<TileBox>},
    {u"ChildBox", &Make<ChildBox>},
    {u"Control", &Make<Control>},
    {u"Label", &Make<Label>},
    {u"LabelBox", &Make<LabelBox>},
    {u"Button", &Make<Button>},
    {u"ButtonBox", &Make<ButtonBox>},
    {u"CheckBox", &Make<CheckBox>},
    {u"CheckBoxBox", &Make<CheckBoxBox>},
    {u"Option", &Make<Option>},
    {u"OptionBox", &Make<OptionBox>},
    {u"TabBox", &Make<TabBox>},
    {u"Progress", &Make<Progress>},
    {u"Slider", &Make<Slider>},
    {u"CircleProgress", &Make<CircleProgress>},
    {u"ScrollBar", &Make<ScrollBar>},
    {u"ListBox", &Make<ListBox>},
    {u"HListBox", &Make<HListBox>},
    {u"VListBox", &Make<VListBox>},
    {u"TileListBox", &Make<TileListBox>},
    {u"ListContainerElement", &Make<ListContainerElement>},
    {u"RichEdit", &Make<RichEdit>},
    {u"VirtualListBox", &Make<VirtualListBox>},
    {u"TreeView", &Make<TreeView>},
    {u"TreeNode", &Make<TreeNode>},
    {u"Combo", &Make<Combo>},
};

// These elements define resources and make no control, so both Build's search for content and
// ParseLevel pass over them.
bool IsResourceElement(std::u16string_view name) {
    return name == u"Image" || name == u"Font" || name == u"Class" || name == u"TextColor";
}

// A missing attribute and an empty one look the same to the caller. The value is read through a
// buffer of fixed size on the stack.
std::u16string Attribute(const XmlNode& node, const char16_t* name) {
    char16_t buffer[XmlNode::kValueBufferSize];
    if (!node.GetAttributeValue(name, buffer)) return std::u16string();
    return buffer;
}

// The flag is one of those in SkinBuildState, which the outermost BuildSession clears; that gives
// one record per outermost build however often the cap is hit.
void LogOnce(bool& logged, const char* what) {
    if (logged) return;
    logged = true;
    LogSite("UI", LOG_LEVEL_WARN, "MarkupBuilder").write(what);
}

// The outermost build running on the UI thread and the builds nested in it.
struct SkinBuildState {
    // Open BuildSession objects. The count going from 0 to 1 is what resets the pieces and flags
    // below.
    int sessions = 0;
    // Entered NestedBuild objects. Kept apart from the chain's size, because the chain also holds
    // the link of an outermost file, which is no include.
    int nested = 0;
    int level = 0;  // element depth of the level being built
    std::vector<std::u16string> chain;  // files being built, outermost first
    int64_t pieces = 0;  // controls and nested builds made so far
    // Set when the pieces run out. It ends the ParseLevel loops at every depth and refuses further
    // nested builds until the next outermost session.
    bool stopped = false;
    bool include_logged = false;
    bool loop_logged = false;
    bool depth_logged = false;
    bool pieces_logged = false;
};

// Made on first use and shared without a lock, which is why builds have to stay on one thread.
SkinBuildState& BuilderState() {
    static SkinBuildState state;
    return state;
}

// Counts one control or nested build; false once the outermost build has made its share.
bool SpendBuildPiece() {
    SkinBuildState& b = BuilderState();
    if (b.stopped) return false;
    // The test comes before the count: with 99,999 pieces made the next one passes and brings the
    // count to 100,000, and the one after that stops the build.
    if (b.pieces >= MarkupBuilder::kMaxBuildPieces) {
        b.stopped = true;
        LogOnce(b.pieces_logged, "skin build made 100000 controls and includes; the rest is skipped");
        return false;
    }
    ++b.pieces;
    return true;
}

// The same file however the skin spells its path; empty for markup text.
std::u16string SkinSourceKey(const std::u16string& source) {
    if (source.empty() || source.front() == u'<') return std::u16string();
    std::string path = platform::WideToMultiByte(platform::kCodePageUtf8, StringHelper::NormalizeSlashes(source));
    // A path without a leading slash is taken under the resource root, so the relative and the
    // absolute spelling of a file give one key.
    if (path.empty() || path.front() != '/') {
        path = platform::WideToMultiByte(platform::kCodePageUtf8, GetResourceRoot()) + path;
    }
    // Normalising works on the text alone and does not touch the disk: "a/../b.xml" and "b.xml"
    // become equal, while symbolic links stay as spelled.
    return platform::MultiByteToWide(platform::kCodePageUtf8,
                                     std::filesystem::path(path).lexically_normal().string());
}

// Restores the element depth of the level around a nested one.
class BuildLevelScope {
public:
    // A ParseChildren or Build started while a control is being made reads this level, so its
    // elements count as deeper than that control instead of starting from the top.
    explicit BuildLevelScope(int level) : saved_(BuilderState().level) { BuilderState().level = level; }
    ~BuildLevelScope() { BuilderState().level = saved_; }
    BuildLevelScope(const BuildLevelScope&) = delete;
    BuildLevelScope& operator=(const BuildLevelScope&) = delete;

private:
    int saved_;
};

// Folds the attributes into one attribute-list text: name="btn" width="80" text="OK" defines the
// class btn as width="80" text="OK". With a window the class belongs to that window, without one
// to the process-wide registry.
void DefineClass(const XmlNode& node, Window* window) {
    std::u16string name;
    std::u16string text;
    for (int i = 0; i < node.GetAttributeCount(); ++i) {
        const std::u16string_view n = node.GetAttributeName(i);
        const char16_t* v = node.GetAttributeValue(i);
        if (n == u"name") {
            name = v;
        } else if (n == u"value") {
            // Ready-made attribute-list text, taken over as it stands with no name or quotes
            // added.
            text += v;
        } else if (n == u"_value") {
            // The name "value" is taken by the raw text above, so a class that wants to set an
            // attribute called value spells it _value.
            text += u" value=\"";
            text += v;
            text += u'"';
        } else {
            text += u' ';
            text += n;
            text += u"=\"";
            text += v;
            text += u'"';
        }
    }
    // Attributes are appended with a space in front, and raw text may begin with line breaks or
    // tabs; both are cut from the start only.
    size_t start = 0;
    while (start < text.size() && (text[start] == u' ' || text[start] < 30)) ++start;
    text.erase(0, start);
    if (name.empty()) return;
    if (window) {
        window->AddClass(name, text);
    } else {
        SkinRegistry::AddClass(name, text);
    }
}

// Reads up to the first character that is no hex digit: "1F" gives 1 * 16 + 15 = 31, and text
// without a leading digit gives 0. Beyond eight digits the unsigned value wraps and keeps the last
// eight.
uint32_t ReadHex(const char16_t* p) {
    uint32_t value = 0;
    for (; *p; ++p) {
        uint32_t digit;
        if (*p >= u'0' && *p <= u'9') {
            digit = *p - u'0';
        } else if (*p >= u'a' && *p <= u'f') {
            digit = *p - u'a' + 10;
        } else if (*p >= u'A' && *p <= u'F') {
            digit = *p - u'A' + 10;
        } else {
            break;
        }
        value = value * 16 + digit;
    }
    return value;
}

void DefineTextColor(const XmlNode& node) {
    const std::u16string name = Attribute(node, u"name");
    const std::u16string value = Attribute(node, u"value");
    // A colour without a value is left undefined.
    if (name.empty() || value.empty()) return;
    // Skips the first character, whatever it is, so "#FF102030" is read as FF102030. The value is
    // not empty here, so the pointer reaches the terminator at worst and the result is 0.
    SkinRegistry::AddTextColor(name, ReadHex(value.c_str() + 1));
}

void DefineFont(const XmlNode& node) {
    std::u16string id, face;
    int32_t size = 12;
    bool bold = false, underline = false, italic = false, is_default = false;
    for (int i = 0; i < node.GetAttributeCount(); ++i) {
        const std::u16string_view n = node.GetAttributeName(i);
        const std::u16string v = node.GetAttributeValue(i);
        if (n == u"id") id = v;
        else if (n == u"name") face = v;
        else if (n == u"size") size = ToInt(v);
        else if (n == u"bold") bold = ToBool(v);
        else if (n == u"underline") underline = ToBool(v);
        else if (n == u"italic") italic = ToBool(v);
        else if (n == u"default") is_default = ToBool(v);
    }
    // The face is required, while an empty id is still passed on to the registry.
    if (face.empty()) return;
    SkinRegistry::AddFont(id, face, size, bold, underline, italic, is_default);
}

void ApplyGlobal(const XmlNode& root) {
    for (int i = 0; i < root.GetAttributeCount(); ++i) {
        const std::u16string_view n = root.GetAttributeName(i);
        if (n == u"defaultfontcolor") {
            // Hands over the colour's name as written, before the TextColor children below are
            // read.
            SkinRegistry::SetDefaultTextColorName(root.GetAttributeValue(i));
        } else if (n == u"disabledfontcolor") {
            SkinRegistry::SetDefaultDisabledTextColorName(root.GetAttributeValue(i));
        }
    }
    for (XmlNode child = root.GetChild(); child.IsValid(); child = child.GetSibling()) {
        const std::u16string_view n = child.GetName();
        if (n == u"Font") DefineFont(child);
        else if (n == u"Class") DefineClass(child, nullptr);
        else if (n == u"TextColor") DefineTextColor(child);
    }
}

// Limits are compared with the shadow included. For 0.5 of a 1000 high work area, shadow insets of
// 10 above and below and a minimum of 600, the height goes from 500 up to 580 and the window gets
// 580 + 20 = 600. Minimum, maximum, shadow and initial width are read from the window as they are
// now, so attributes that set them count only when they come earlier in the element.
void ApplyHeightPercent(Window* window, double percent) {
    window->SetHeightPercent(percent);
    platform::MonitorInfo info;
    const platform::MonitorHandle monitor =
        platform::MonitorFromWindow(window->GetHWND(), platform::MONITOR_DEFAULTTOPRIMARY);
    if (!platform::GetMonitorInfo(monitor, &info)) return;
    const double wanted = percent * static_cast<double>(info.work.bottom - info.work.top);
    int32_t height = 0;
    // The range is checked before the cast, because converting an out-of-range double to an
    // integer is undefined. Negative values and NaN fail both tests and leave the height at 0.
    if (wanted >= std::numeric_limits<int32_t>::max()) {
        height = std::numeric_limits<int32_t>::max();
    } else if (wanted > 0) {
        height = static_cast<int32_t>(wanted);
    }
    Rect insets;
    if (window->IsShadowAttached()) insets = window->GetShadowCorner();
    const int32_t vertical = insets.top + insets.bottom;
    const Size min = window->GetMinimumSize();
    const Size max = window->GetMaximumSize();
    if (min.cy != 0 && height < min.cy - vertical) height = min.cy - vertical;
    // Applied after the minimum, so the maximum wins when the two contradict each other.
    if (max.cy != 0 && height > max.cy - vertical) height = max.cy - vertical;
    int32_t width = window->GetInitialSize().cx;
    if (width == 0) width = insets.left + insets.right;
    window->SetInitialSize(width, height + vertical, true, false);
}

}  // namespace

MarkupBuilder::BuildSession::BuildSession() {
    SkinBuildState& b = BuilderState();
    // Only the outermost session goes on to the reset. The level, the chain and the nested count
    // are left out of it, as the scopes that change them put them back.
    if (b.sessions++ > 0) return;
    b.pieces = 0;
    b.stopped = false;
    b.include_logged = b.loop_logged = b.depth_logged = b.pieces_logged = false;
}

MarkupBuilder::BuildSession::~BuildSession() { --BuilderState().sessions; }

// The session_ member is constructed before this body runs, so the counters are already reset if
// nothing else was building. The checks that can refuse come before a piece is spent, and a
// refused object leaves the chain and the nested count unchanged.
MarkupBuilder::NestedBuild::NestedBuild(const std::u16string& source) {
    SkinBuildState& b = BuilderState();
    if (b.stopped) return;
    if (b.nested >= kMaxIncludeDepth) {
        LogOnce(b.include_logged, "skin includes nested too deeply; nothing included");
        return;
    }
    std::u16string key = SkinSourceKey(source);
    // Markup text has an empty key and skips the loop check; the depth and piece caps still bound
    // it.
    if (!key.empty() && std::find(b.chain.begin(), b.chain.end(), key) != b.chain.end()) {
        LogOnce(b.loop_logged, "skin includes a file that is already being built; nothing included");
        return;
    }
    if (!SpendBuildPiece()) return;
    // An empty key is pushed as well, so that the destructor's pop matches the push.
    b.chain.push_back(std::move(key));
    ++b.nested;
    entered_ = true;
}

MarkupBuilder::NestedBuild::~NestedBuild() {
    // A refused build pushed nothing and must pop nothing. The pop takes the last link, so these
    // objects have to end in reverse order of their creation.
    if (!entered_) return;
    SkinBuildState& b = BuilderState();
    b.chain.pop_back();
    --b.nested;
}

MarkupBuilder::MarkupBuilder() { document_.SetPreserveWhitespace(true); }

Control* MarkupBuilder::Create(const std::u16string& xml, CreateControlCallback callback,
                               Window* window, Box* parent, Box* user_box) {
    if (!Load(xml)) return nullptr;
    return CreateFromParsed(window, parent, user_box, std::move(callback));
}

bool MarkupBuilder::Load(const std::u16string& xml) {
    // Kept for Build, which may run several times on the same document through CreateFromParsed.
    source_key_ = SkinSourceKey(xml);
    return !xml.empty() && xml.front() == u'<' ? document_.LoadFromString(xml.c_str())
                                                : document_.LoadFromFile(xml);
}

Control* MarkupBuilder::CreateFromParsed(Window* window, Box* parent, Box* user_box,
                                         CreateControlCallback callback) {
    return Build(window, parent, user_box, std::move(callback));
}

Control* MarkupBuilder::Build(Window* window, Control* parent, Box* user_box,
                              CreateControlCallback callback) {
    // Opened before the shared state is read, since the outermost session resets it.
    BuildSession session;
    SkinBuildState& b = BuilderState();
    // An outermost build of a file is the first link of the include chain.
    const bool root_link = b.chain.empty() && !source_key_.empty();
    // A builder run for an Include adds no link here: the NestedBuild around it has already pushed
    // one, so the chain is not empty.
    if (root_link) b.chain.push_back(source_key_);
    // Takes the link off on every return below, including the early ones for an invalid root or a
    // skin without content.
    struct ChainLink {
        bool linked;
        ~ChainLink() {
            if (linked) BuilderState().chain.pop_back();
        }
    } link{root_link};
    // Stored in the builder because ParseLevel hands it on to included skins, and a later
    // ParseChildren call uses it too.
    callback_ = std::move(callback);
    const XmlNode root = document_.GetRoot();
    if (!root.IsValid()) return nullptr;
    const std::u16string_view root_name = root.GetName();
    // Global resources belong to the process, so they need no window.
    if (root_name == u"Global") {
        ApplyGlobal(root);
    } else if (root_name == u"Window" && window) {
        // The window's settings need an existing native window; its classes below are defined
        // either way.
        if (platform::IsWindow(window->GetHWND())) ApplyWindowAttributes(root, window);
        for (XmlNode child = root.GetChild(); child.IsValid(); child = child.GetSibling()) {
            if (std::u16string_view(child.GetName()) == u"Class") DefineClass(child, window);
        }
    }
    XmlNode content = root.GetChild();
    while (content.IsValid() && IsResourceElement(content.GetName())) content = content.GetSibling();
    // A skin that holds only resources ends here with no control, after its definitions have been
    // applied.
    if (!content.IsValid()) return nullptr;
    const int level = b.level;
    // Without a user box, the root's children are all built as siblings under the parent. With
    // one, the first content element makes no control: its attributes go to the user box and its
    // children into it, and any siblings after it are not built.
    if (!user_box) return ParseLevel(root, parent, window, level + 1);
    for (int i = 0; i < content.GetAttributeCount(); ++i) {
        user_box->SetAttribute(content.GetAttributeName(i), content.GetAttributeValue(i));
    }
    // The user box stands for the content element at level + 1, so that element's children are one
    // deeper.
    ParseLevel(content, user_box, window, level + 2);
    return user_box;
}

// Attributes take effect in document order. The caption, round corner and alpha-fix corner are
// scaled for DPI here; the other sizes and rectangles go to the window as read.
void MarkupBuilder::ApplyWindowAttributes(const XmlNode& root, Window* window) {
    const DpiScale& dpi = DpiScale::GetInstance();
    for (int i = 0; i < root.GetAttributeCount(); ++i) {
        const std::u16string_view name = root.GetAttributeName(i);
        const std::u16string value = root.GetAttributeValue(i);
        if (name == u"size") {
            const Size size = ToSize(value);
            window->SetInitialSize(size.cx, size.cy);
        } else if (name == u"heightpercent") {
            // A fraction of the work area's height, not a number out of 100: 0.8 of 1000 gives
            // 800. Text that is no number gives 0.
            ApplyHeightPercent(window, std::strtod(platform::WideToMultiByte(platform::kCodePageUtf8, value).c_str(), nullptr));
        } else if (name == u"sizebox") {
            window->SetSizeBox(ToRect(value));
        } else if (name == u"caption") {
            Rect rect = ToRect(value);
            dpi.ScaleRect(rect);
            window->SetCaptionRect(rect);
        } else if (name == u"textid") {
            window->SetTitleTextId(value);
        } else if (name == u"roundcorner") {
            Size size = ToSize(value);
            dpi.ScaleInt(size.cx);
            dpi.ScaleInt(size.cy);
            window->SetRoundCorner(size.cx, size.cy);
        } else if (name == u"mininfo") {
            const Size size = ToSize(value);
            window->SetMinimumSize(size.cx, size.cy);
        } else if (name == u"maxinfo") {
            const Size size = ToSize(value);
            window->SetMaximumSize(size.cx, size.cy);
        } else if (name == u"shadowattached") {
            window->GetShadow().SetShadowAttached(ToBool(value));
        } else if (name == u"shadowimage") {
            window->GetShadow().SetShadowImage(value);
        } else if (name == u"shadowcorner") {
            window->GetShadow().SetShadowCorner(ToRect(value));
        } else if (name == u"alphafixcorner" || name == u"custom_shadow") {
            Rect rect = ToRect(value);
            dpi.ScaleRect(rect);
            window->SetAlphaFixCorner(rect);
        }
    }
}

Control* MarkupBuilder::ParseChildren(const XmlNode& element, Control* parent, Window* window) {
    BuildSession session;
    // Called while a control is being made, this continues from that control's depth; called on
    // its own it starts at 1.
    return ParseLevel(element, parent, window, BuilderState().level + 1);
}

Control* MarkupBuilder::ParseLevel(const XmlNode& element, Control* parent, Window* window,
                                   int depth) {
    SkinBuildState& b = BuilderState();
    // Level 256 is still built and 257 is not. The control above stays in the tree, without these
    // children.
    if (depth > kMaxElementDepth) {
        LogOnce(b.depth_logged, "skin elements nested too deeply; the deeper ones are skipped");
        return nullptr;
    }
    BuildLevelScope level(depth);
    Control* first = nullptr;
    // The stop flag is tested for each node, so a cap reached deep inside or in an included skin
    // also ends the levels around it.
    for (XmlNode node = element.GetChild(); node.IsValid() && !b.stopped; node = node.GetSibling()) {
        const std::u16string name = node.GetName();
        if (IsResourceElement(name)) continue;
        if (name == u"Include") {
            const std::u16string source = Attribute(node, u"source");
            if (source.empty()) continue;
            const std::u16string count_text = Attribute(node, u"count");
            // No count means once; zero or a negative count includes nothing.
            const int32_t count = count_text.empty() ? 1 : ToInt(count_text);
            for (int32_t i = 0; i < count; ++i) {
                NestedBuild scope(source);
                // A refusal would repeat for the remaining rounds, so the whole count is given up.
                if (!scope.Entered()) break;
                // A separate builder, because loading into this one would replace the document
                // whose nodes are being walked.
                MarkupBuilder nested;
                // The round has already cost a piece, so a large count of a file that does not
                // load is bounded too.
                if (!nested.Load(source)) continue;
                // Without a parent the included controls could never be reached.
                Control* made = nested.Build(window, parent, nullptr, callback_);
                // With a parent the controls already belong to it. Either way an included control
                // does not become this level's result.
                if (!parent) delete made;
            }
            continue;
        }
        Control* control = CreateControl(name);
        if (!control) {
            // Events are looked at only after the factory has not known the name, and before the
            // callbacks, which therefore do not see these two names. An event on a level without a
            // parent is dropped.
            if (name == u"Event" || name == u"BubbledEvent") {
                if (parent) AttachXmlEvent(name == u"BubbledEvent", node, parent);
                continue;
            }
            if (const CreateControlCallback& global = SkinRegistry::GetCreateControlCallback()) {
                control = global(name);
            }
            if (!control && callback_) control = callback_(name);
            if (!control) continue;
        }
        // Charged once a control exists, so unknown names cost nothing. On refusal the control has
        // no owner yet and is deleted here.
        if (!SpendBuildPiece()) {
            delete control;
            break;
        }
        // Set before the attributes and children, so that both are handled with the window in
        // place.
        control->SetWindow(window);
        for (int i = 0; i < node.GetAttributeCount(); ++i) {
            control->SetAttribute(node.GetAttributeName(i), node.GetAttributeValue(i));
        }
        // The children are added before the control joins its own parent, so the parent receives a
        // finished subtree. The result can be ignored because the children belong to the control.
        if (node.HasChildren()) ParseLevel(node, control, window, depth + 1);
        if (parent) {
            Box* box = dynamic_cast<Box*>(parent);
            // A parent that is no box fails at its first control, so nothing has been stored in
            // first and the null loses no control.
            if (!box) {
                delete control;
                return nullptr;
            }
            // Ownership passes to the box only when Add succeeds; a refused control is deleted
            // with its subtree and the next sibling is tried.
            if (!box->Add(control)) {
                delete control;
                continue;
            }
        }
        if (!first) {
            first = control;
        } else if (!parent) {
            // Only the first control of a level without parent reaches the caller.
            delete control;
        }
    }
    return first;
}

namespace {

// Rows are built by the thousand: one hashed lookup per element instead of a scan of the table.
Maker FindMaker(std::u16string_view name) {
    // Filled on the first call. The keys are views of the table's literals, which live as long as
    // the program, and emplace keeps the first row if a name were listed twice.
    static const std::unordered_map<std::u16string_view, Maker> makers = [] {
        std::unordered_map<std::u16string_view, Maker> map;
        for (const FactoryEntry& entry : kFactory) map.emplace(entry.name, entry.make);
        return map;
    }();
    const auto it = makers.find(name);
    return it == makers.end() ? nullptr : it->second;
}

}  // namespace

// The caller owns the control. A null result sends ParseLevel on to the event names and the
// callbacks.
Control* MarkupBuilder::CreateControl(const std::u16string& name) {
    const Maker make = FindMaker(name);
    return make ? make() : nullptr;
}

// Asks the table without making a control; names that only a callback knows give false.
bool MarkupBuilder::IsFactoryName(const std::u16string& name) { return FindMaker(name) != nullptr; }

// Binds every type with every receiver: type "click select" and receiver "a b" attach four
// handlers, all with the same attribute list.
void MarkupBuilder::AttachXmlEvent(bool bubbled, const XmlNode& node, Control* control) {
    const std::u16string type = Attribute(node, u"type");
    const std::u16string receiver = Attribute(node, u"receiver");
    const std::u16string apply = Attribute(node, u"applyattribute");
    Box* box = bubbled ? dynamic_cast<Box*>(control) : nullptr;
    // Bubbled events attach to boxes only; on any other control the element has no effect.
    if (bubbled && !box) return;
    const std::vector<std::u16string> receivers = StringHelper::Split(receiver, u" ");
    for (const std::u16string& word : StringHelper::Split(type, u" ")) {
        const EventKind kind = ParseEventKind(word);
        for (const std::u16string& target : receivers) {
            if (target.empty()) continue;
            // Made anew in each round, because the attach call below moves it away.
            EventCallback handler = control->BindApplyAttributeListTo(target, apply);
            if (box) {
                box->AttachXmlBubbledEvent(kind, std::move(handler));
            } else {
                control->AttachSkinEvent(kind, std::move(handler));
            }
        }
    }
}

EventKind MarkupBuilder::ParseEventKind(const std::u16string& name) {
    return EventKindFromSkinName(name);
}

}  // namespace ui
