#pragma once
// WinCore::CDropTargetEx: the drop target of a window for files, folders and path texts. It
// decides from the dragged data whether it would take the drop, answers the source with the copy
// effect or none, and reports every drag event with its point to a callback. The names dragged
// stay inside the target. A platform adaptor (platform/gtk/drop_destination.h) feeds it.
//
// UI thread only.

#include <cstdint>
#include <string>
#include <vector>

namespace WinCore {

inline constexpr int32_t kDropOk = 0;     // S_OK
inline constexpr int32_t kDropFalse = 1;  // S_FALSE: no callback
inline constexpr uint32_t kDropEffectNone = 0;
inline constexpr uint32_t kDropEffectCopy = 1;

// The target's notifications; each result is the target's own. The defaults return 0.
class IDropTargetCallback {
public:
    virtual ~IDropTargetCallback() = default;
    virtual int32_t OnDragEnter(int32_t x, int32_t y);
    virtual int32_t OnDragOver(int32_t x, int32_t y);
    virtual int32_t OnDragLeave();
    virtual int32_t OnDrop(int32_t x, int32_t y);
};

// What a drag carries, as the source offers it: file names (a file list) and a text.
struct DropData {
    bool has_files = false;
    std::vector<std::string> files;
    bool has_text = false;
    std::string text;
};

class CDropTargetEx {
public:
    // 0 takes every dragged name unchecked, 1 existing files that pass the filter, 2 also folders.
    void SetMode(int32_t mode) { mode_ = mode; }
    void SetCallback(IDropTargetCallback* callback) { callback_ = callback; }
    // The accepted extensions, for example ".txt;.png", kept lower-cased; "*.*" accepts any.
    void SetFilter(const std::string& filter);

    // Each sets `effect` (copy or none) and returns the callback's result, or kDropFalse.
    int32_t DragEnter(const DropData& data, int32_t x, int32_t y, uint32_t* effect);
    int32_t DragOver(int32_t x, int32_t y, uint32_t* effect);
    int32_t DragLeave();
    int32_t Drop(int32_t x, int32_t y, uint32_t* effect);

    bool IsAcceptedPath(const std::string& path) const;
    const std::vector<std::string>& accepted_paths() const { return accepted_; }
    const std::string& filter() const { return filter_; }

private:
    void CheckData(const DropData& data, uint32_t* effect);
    void ReadNames(const std::vector<std::string>& names);

    IDropTargetCallback* callback_ = nullptr;
    int32_t mode_ = 0;
    std::string filter_;
    std::vector<std::string> accepted_;
};

}  // namespace WinCore
