#pragma once
// Turns a skin file or a markup text into a control tree.
//
// The root is "Window" (a window skin: window settings and window classes), "Global" (fonts,
// classes and text colours of the whole process) or a control element. Controls are made by the
// factory table (see markup_builder.cpp), then the registry's callback, then the builder's own.
// "Include" builds another skin into the same parent. Skin files are installation files a user
// can edit, so every build is bounded: includes and child boxes nest at most 16 deep and never
// into a file already being built, elements deeper than 256 levels are skipped, and one
// outermost build makes at most 100,000 controls and nested builds before it stops. Each cap
// writes one log record per outermost build.
//
// Thread: the UI thread only.

#include <cstdint>
#include <string>

#include "ui/event_args.h"
#include "ui/skin_registry.h"
#include "ui/xml_document.h"

namespace ui {

class Box;
class Control;
class Window;

class MarkupBuilder {
public:
    static constexpr int kMaxIncludeDepth = 16;
    static constexpr int kMaxElementDepth = 256;
    static constexpr int64_t kMaxBuildPieces = 100000;

    // Joins the outermost build running on this thread, or opens one: the caps count from its
    // start. Whatever may initialise controls (attaching a subtree to a window) holds one, so a
    // child box that fills itself there shares the caps of the build around it; a window's
    // creation holds one over its skin's build and its root's attachment.
    class BuildSession {
    public:
        BuildSession();
        ~BuildSession();
        BuildSession(const BuildSession&) = delete;
        BuildSession& operator=(const BuildSession&) = delete;
    };

    // One nested build of `source` (a path, or markup text): refused, with one log record per
    // outermost build, when it would nest too deeply, when the file is already being built, or
    // when the outermost build has used up its pieces.
    class NestedBuild {
    public:
        explicit NestedBuild(const std::u16string& source);
        ~NestedBuild();
        NestedBuild(const NestedBuild&) = delete;
        NestedBuild& operator=(const NestedBuild&) = delete;
        bool Entered() const { return entered_; }

    private:
        BuildSession session_;
        bool entered_ = false;
    };

    MarkupBuilder();
    MarkupBuilder(const MarkupBuilder&) = delete;
    MarkupBuilder& operator=(const MarkupBuilder&) = delete;

    // `xml` starting with '<' is markup text, anything else a path (relative: under the
    // resource root). None when it does not load.
    Control* Create(const std::u16string& xml, CreateControlCallback callback = nullptr,
                    Window* window = nullptr, Box* parent = nullptr, Box* user_box = nullptr);
    // Loads the document only (markup text or path, as Create).
    bool Load(const std::u16string& xml);
    // Builds again from the document already held.
    Control* CreateFromParsed(Window* window, Box* parent, Box* user_box,
                              CreateControlCallback callback);
    // The first control made at this level, or none.
    Control* ParseChildren(const XmlNode& element, Control* parent, Window* window);

    // The built-in classes; none for every other name.
    static Control* CreateControl(const std::u16string& name);
    // True when the factory table knows the name.
    static bool IsFactoryName(const std::u16string& name);
    static void AttachXmlEvent(bool bubbled, const XmlNode& node, Control* control);
    static EventKind ParseEventKind(const std::u16string& name);

    const XmlDocument& GetDocument() const { return document_; }

private:
    void ApplyWindowAttributes(const XmlNode& root, Window* window);
    // CreateFromParsed into any parent: a parent that is no box takes no child.
    Control* Build(Window* window, Control* parent, Box* user_box, CreateControlCallback callback);
    Control* ParseLevel(const XmlNode& element, Control* parent, Window* window, int depth);

    XmlDocument document_;
    // The loaded file as the include chain names it; empty for markup text.
    std::u16string source_key_;
    CreateControlCallback callback_;
};

}  // namespace ui
