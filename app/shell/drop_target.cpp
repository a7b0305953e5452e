/*
 * Judges the names a drag carries and keeps those it would take until the drag leaves or drops.
 * DragEnter fills the accepted list, DragOver answers from it without going to the disk again, and
 * DragLeave and Drop empty it. The callback's result goes back to the caller but does not change
 * the effect.
 */
#include "app/shell/drop_target.h"

#include <sys/stat.h>

namespace WinCore {

namespace {

// Touches ASCII letters alone, so the bytes of UTF-8 names stay intact whatever the locale.
std::string LowerBytes(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

int32_t IDropTargetCallback::OnDragEnter(int32_t, int32_t) { return kDropOk; }
int32_t IDropTargetCallback::OnDragOver(int32_t, int32_t) { return kDropOk; }
int32_t IDropTargetCallback::OnDragLeave() { return kDropOk; }
int32_t IDropTargetCallback::OnDrop(int32_t, int32_t) { return kDropOk; }

void CDropTargetEx::SetFilter(const std::string& filter) { filter_ = LowerBytes(filter); }

bool CDropTargetEx::IsAcceptedPath(const std::string& path) const {
    // The file system is case-sensitive: the path is tested as dropped, only its extension is
    // compared lower-cased.
    struct stat st;
    // stat stops at the first NUL, so a name containing one would be tested as a different,
    // shorter path.
    if (path.empty() || path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return false;
    if (mode_ == 2 && S_ISDIR(st.st_mode)) return true;
    if (filter_.find("*.*") != std::string::npos) return true;
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    // With the filter ".txt;.png", "/a/B.PNG" yields ".png", which is found in it.
    return filter_.find(LowerBytes(path.substr(dot))) != std::string::npos;
}

void CDropTargetEx::ReadNames(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (mode_ == 0 || IsAcceptedPath(name)) accepted_.push_back(name);
    }
}

void CDropTargetEx::CheckData(const DropData& data, uint32_t* effect) {
    if (data.has_files) ReadNames(data.files);
    if (data.has_text) ReadNames({data.text});
    if (effect) *effect = accepted_.empty() ? kDropEffectNone : kDropEffectCopy;
}

int32_t CDropTargetEx::DragEnter(const DropData& data, int32_t x, int32_t y, uint32_t* effect) {
    accepted_.clear();
    CheckData(data, effect);
    return callback_ ? callback_->OnDragEnter(x, y) : kDropFalse;
}

int32_t CDropTargetEx::DragOver(int32_t x, int32_t y, uint32_t* effect) {
    if (effect) *effect = accepted_.empty() ? kDropEffectNone : kDropEffectCopy;
    return callback_ ? callback_->OnDragOver(x, y) : kDropFalse;
}

int32_t CDropTargetEx::DragLeave() {
    accepted_.clear();
    return callback_ ? callback_->OnDragLeave() : kDropFalse;
}

int32_t CDropTargetEx::Drop(int32_t x, int32_t y, uint32_t* effect) {
    // Runs before the list is emptied, so the callback can still read accepted_paths().
    const int32_t result = callback_ ? callback_->OnDrop(x, y) : kDropFalse;
    accepted_.clear();
    if (effect) *effect = kDropEffectNone;
    return result;
}

}  // namespace WinCore
