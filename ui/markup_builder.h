#pragma once
// Turns a skin file or a markup text into a control tree.
//
// The root is "Window" (a window skin: window settings and window classes), "Global" (fonts,
// classes and text colours of the whole process) or a control element. Controls are made by the
// factory table (see markup_builder.cpp), then the registry's callback, then the builder's own.
// "Include" builds another skin into the same parent (at most 16 nested includes); elements
// deeper than 256 levels are skipped. Both caps write one log record.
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
    Control* ParseLevel(const XmlNode& element, Control* parent, Window* window, int depth);

    XmlDocument document_;
    CreateControlCallback callback_;
};

}  // namespace ui
