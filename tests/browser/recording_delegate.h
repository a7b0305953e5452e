/*
 * Implements the handler's delegate interface so that a test can drive the handler and then check
 * what it reported. Callbacks turn their arguments into a line in a log the test owns, a record in
 * one of the public vectors, or both; paints, menus, keys and drags go to the vectors alone, and a
 * few callbacks record nothing and only answer. Return values are either fixed in the method or
 * read from the answer fields at the time of the call, so a test sets those beforehand. Nothing is
 * locked, so calls and checks must not run at once on different threads.
 */
#pragma once
// A browser control stand-in for the handler tests: every delegate call is written to a log as a
// short line (and kept whole where tests look closer), with answers the test sets, and the
// bridge's messages passed to a page bridge when one is given.

#include <set>
#include <string>
#include <vector>

#include "browser/bridge/cef_js_bridge.h"
#include "browser/handler/browser_handler.h"

namespace kesto::test {

using Log = std::vector<std::string>;

// A null reference gives "none", so a log line keeps its shape when no browser is passed. Being
// inline lets several sources include the header without clashing definitions.
inline std::string Id(const vux_comp::BrowserRef& b) { return b ? std::to_string(b->Identifier()) : "none"; }

class RecordingDelegate : public vux_comp::BrowserHandler::HandlerDelegate {
public:
    using BrowserRef = vux_comp::BrowserRef;
    using EngineFrame = vux_comp::EngineFrame;

    // The log is borrowed and dereferenced without a check, so it must not be null and must
    // outlive this object.
    explicit RecordingDelegate(Log* log) : log_(log) {}

    // Filled by position in OnPaint and OnHeldFrame, so the order of the fields matters.
    // dirty_rects keeps only the number of rectangles, not their areas.
    struct Painted {
        vux_comp::PaintElementType type;
        int width, height;
        std::vector<uint8_t> bytes;
        size_t dirty_rects;
    };
    struct Console {
        int level;
        std::string message, source;
        int line;
    };
    struct Menu {
        uint32_t flags;
        size_t count;
    };

    // Answers.
    bool popup_answer = true;
    bool refuse_drags = false;
    bool clear_menus = false;
    bool ignore_navigations = false;
    // Windows key codes that OnPreKeyEvent answers with true. While the set is empty, each key
    // gets false.
    std::set<int> consumed_keys;
    // Borrowed, and must stay valid for as long as page calls can arrive. While it is null, both
    // page call methods answer true.
    vux_comp::CefJSBridge* bridge = nullptr;

    // What came, beside the log.
    std::vector<Painted> painted;
    // View frames whose pixels stayed with the host, taken only when `take_held`.
    bool take_held = false;
    std::vector<Painted> held;
    std::vector<Menu> menus;
    std::vector<Console> console;
    std::vector<vux_comp::KeyEvent> keys;
    std::vector<vux_comp::DragData> drags;
    std::vector<vux_comp::DownloadItem> downloads;
    // Status codes, kept apart from the error codes. OnLoadEnd and OnLoadError both push to
    // load_addresses, so one end followed by one error leaves one entry in each code list but two
    // addresses.
    std::vector<int> load_ends;
    std::vector<int> load_errors;
    // The address of each load that ended or failed, in order.
    std::vector<std::string> load_addresses;

    void OnPaint(BrowserRef, vux_comp::PaintElementType type, const std::vector<vux_comp::ViewRect>& dirty,
                 const void* buffer, int width, int height) override {
        const auto* p = static_cast<const uint8_t*>(buffer);
        // The pixels are copied, so a test can still look at them after the caller reuses its
        // buffer. The buffer must hold four bytes a pixel: 10 by 5 reads 200 bytes. Widening width
        // first keeps the product in size_t, where int could overflow on large sizes.
        painted.push_back({type, width, height, std::vector<uint8_t>(p, p + size_t(width) * height * 4), dirty.size()});
    }
    bool OnHeldFrame(BrowserRef, const std::vector<vux_comp::ViewRect>& dirty, int width, int height) override {
        // A refused frame leaves no record at all.
        if (!take_held) return false;
        // bytes stays empty because no pixels are passed here, so its size says nothing about the
        // width and height.
        held.push_back({vux_comp::PET_VIEW, width, height, {}, dirty.size()});
        return true;
    }
    void OnPopupShow(BrowserRef, bool show) override { Add(std::string("popup show ") + (show ? "1" : "0")); }
    void OnPopupSize(BrowserRef, const vux_comp::ViewRect& r) override {
        Add("popup size " + std::to_string(r.width));
    }
    void ReapplyPosition() override { Add("reapply"); }
    void OnBeforeContextMenu(BrowserRef, const EngineFrame&, const vux_comp::ContextMenuParams& params,
                             vux_comp::ContextMenuModel& model) override {
        // The count is taken before the optional Clear, so it shows the menu as it was offered,
        // even when the test empties it.
        menus.push_back({params.type_flags, model.GetCount()});
        if (clear_menus) model.Clear();
    }
    bool OnContextMenuCommand(BrowserRef, const EngineFrame&, const vux_comp::ContextMenuParams&, int,
                              uint32_t) override {
        return true;
    }
    void OnAddressChange(BrowserRef b, const EngineFrame&, const std::string& url) override {
        Add("address " + Id(b) + " " + url);
    }
    void OnTitleChange(BrowserRef b, const std::string& title) override { Add("title " + Id(b) + " " + title); }
    void OnLoadingStateChange(BrowserRef, bool loading, bool, bool) override {
        Add(std::string("loading ") + (loading ? "1" : "0"));
    }
    void OnLoadStart(BrowserRef, const EngineFrame&, vux_comp::TransitionType) override { Add("load start"); }
    void OnLoadEnd(BrowserRef, const EngineFrame& frame, int status) override {
        load_ends.push_back(status);
        load_addresses.push_back(frame.url);
        Add("load end " + std::to_string(status));
    }
    void OnLoadError(BrowserRef, const EngineFrame&, int code, const std::string&, const std::string& url) override {
        load_errors.push_back(code);
        load_addresses.push_back(url);
        Add("load error " + std::to_string(code) + " " + url);
    }
    bool OnBeforePopup(BrowserRef, const EngineFrame&, const std::string& url, const std::string&,
                       vux_comp::WindowOpenDisposition, bool, const vux_comp::PopupFeatures&, vux_comp::WindowInfo&,
                       vux_comp::BrowserHandler*&, vux_comp::BrowserSettings&, bool*) override {
        Add("popup " + url);
        return popup_answer;
    }
    void OnAfterCreated(BrowserRef b) override { Add("created " + Id(b)); }
    void OnBeforeClose(BrowserRef b) override { Add("closed " + Id(b)); }
    void OnConsoleMessage(int level, const std::string& message, const std::string& source, int line) override {
        console.push_back({level, message, source, line});
        // Only the level and message reach the log; source and line are found in the console
        // vector.
        Add("console " + std::to_string(level) + " " + message);
    }
    bool OnBeforeBrowse(BrowserRef, const EngineFrame&, const vux_comp::Request& r, bool, bool) override {
        Add("browse " + r.url);
        return ignore_navigations;
    }
    vux_comp::ReturnValue OnBeforeResourceLoad(BrowserRef, const EngineFrame&, const vux_comp::Request&,
                                               std::shared_ptr<vux_comp::RequestCallback>) override {
        // Cancels without keeping the callback, and leaves no trace in the log or the vectors.
        return vux_comp::RV_CANCEL;
    }
    void OnRenderProcessTerminated(BrowserRef b, vux_comp::TerminationStatus s) override {
        Add("terminated " + Id(b) + " " + std::to_string(s));
    }
    void OnBeforeDownload(BrowserRef, const vux_comp::DownloadItem& item, const std::string&,
                          std::shared_ptr<vux_comp::BeforeDownloadCallback>) override {
        downloads.push_back(item);
        Add("download " + item.url);
    }
    void OnDownloadUpdated(BrowserRef, const vux_comp::DownloadItem&,
                           std::shared_ptr<vux_comp::DownloadItemCallback>) override {}
    bool OnFileDialog(BrowserRef, vux_comp::FileDialogMode, const std::string&, const std::string&,
                      const std::vector<std::string>&, int, std::shared_ptr<vux_comp::FileDialogCallback>) override {
        return true;
    }
    bool OnPreKeyEvent(BrowserRef, const vux_comp::KeyEvent& e, vux_comp::NativeEvent, bool*) override {
        // Recorded before the answer is worked out, so consumed keys appear in the list too.
        keys.push_back(e);
        return consumed_keys.count(e.windows_key_code) > 0;
    }
    bool OnCallCppFunction(const std::string& name, const std::string& params, int id, BrowserRef b,
                           const std::string& origin) override {
        // Logged before the bridge runs, so this line stands ahead of anything the call adds to
        // the same log. Name open, parameters {}, id 4, browser 1 and origin app give "call open
        // {} 4 1 app".
        Add("call " + name + " " + params + " " + std::to_string(id) + " " + Id(b) + " " + origin);
        return bridge ? bridge->RunNativeFunction(name, params, id, b, origin) : true;
    }
    bool OnExecuteCppCallback(int id, const std::string& json) override {
        Add("callback " + std::to_string(id) + " " + json);
        return bridge ? bridge->ResolveNativeCallback(id, json) : true;
    }
    bool OnDragEnter(BrowserRef, const vux_comp::DragData& data, uint32_t) override {
        drags.push_back(data);
        return refuse_drags;
    }
    void OnDraggableRegionsChanged(BrowserRef, const EngineFrame&,
                                   const std::vector<vux_comp::DraggableRegion>&) override {}

    // Matches a whole line exactly: "load end 200" is not found by asking for "load end". It tells
    // neither how often a line came nor in what order; for that, read the log itself.
    bool Logged(const std::string& line) const {
        for (const auto& l : *log_)
            if (l == line) return true;
        return false;
    }

private:
    void Add(const std::string& what) { log_->push_back(what); }
    Log* log_;
};

}  // namespace kesto::test
