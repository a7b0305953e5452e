#pragma once
// A window as the destination of file and text drags from other programs (the OLE drop target's
// place): GTK's drag-motion, drag-leave, drag-drop and drag-data-received become the four calls
// of a DropSink, the data fetched once per drag before the first of them. Drags over a browser
// widget in the window go to the browser instead.
//
// UI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/window_defs.h"

typedef struct _GtkSelectionData GtkSelectionData;

namespace platform::gtk {

// What a drag carries: local paths of its uri-list, or its text.
struct DroppedData {
    bool has_files = false;
    std::vector<std::string> files;
    bool has_text = false;
    std::string text;
};
// The data of a "text/uri-list" or text selection; neither for anything else.
DroppedData DroppedDataFromSelection(GtkSelectionData* selection);

// The calls return the effect to show the source: 1 copy, 0 none. Points are on the screen.
class DropSink {
public:
    virtual ~DropSink() = default;
    virtual uint32_t DragEnter(const DroppedData& data, Point screen) = 0;
    virtual uint32_t DragOver(Point screen) = 0;
    virtual void DragLeave() = 0;
    virtual uint32_t Drop(Point screen) = 0;
};

// `sink` (not owned) must outlive the registration or the window.
bool AddDropDestination(WindowHandle window, DropSink* sink);
void RemoveDropDestination(WindowHandle window);

}  // namespace platform::gtk
