#pragma once
// What the page-function groups call on the main window (bridge::Host and bridge::MainWindowPort),
// over the window's own operations and its desktop part. Owned by the main window and lives as
// long as it; UI thread only, except the operations bridge/host.h marks "any thread".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/host.h"
#include "platform/window/window_defs.h"

class BrowserTransfers;
class CMainForm;
class SoftRecommendService;
class ThirdPartyLoginQQWechatWnd;
class GuidUI;

namespace shell {

class MainWindowBridge : public bridge::Host, public bridge::MainWindowPort {
public:
    explicit MainWindowBridge(CMainForm& form);
    ~MainWindowBridge() override;

    // Starts the software recommendation (the window exists).
    void Init();
    // The QQ/WeChat binding window is being destroyed.
    void ForgetQQWindow() { qq_window_ = nullptr; }
    ThirdPartyLoginQQWechatWnd* qq_wechat_window_object() const;
    // The first-run guide while it is open.
    GuidUI* guide_window() const;

    // ---- bridge::Host
    std::weak_ptr<vbase::WeakFlag> weak_flag() override;
    std::shared_ptr<vbase::MessageLoopProxy> loop(bridge::Loop loop) override;
    bool post_message(bridge::Target target, uint32_t msg, uintptr_t wparam, intptr_t lparam) override;
    void call_page_function(const std::string& name, const std::string& json_utf8,
                            vux_comp::PageResultCallback on_result = {}) override;
    void sleep_for(int milliseconds) override;
    bridge::MainWindowPort& main_window() override { return *this; }
    bridge::Transfers& transfers() override;
    bool RunElevated(const std::string& program, const std::string& parameters, bool show) override;

    // ---- bridge::MainWindowPort
    void ShowToast(const std::u16string& text) override;
    void ShowWithoutFocusOrHide() override;
    void ShowGuideIfFirstRun(const std::string& user_id) override;
    void ApplyLineLayout(const Json::Value& lines) override;
    void SetPageLoaded() override;
    void SetPageReady() override;
    void UpdateWindow() override;
    void ShowMask(bool show) override;
    void RedirectStartPage() override;
    bool WidgetSwitch() override;
    void SetWidgetSwitch(bool selected) override;
    void ShowDeskWidget(bool show) override;
    bool IsSignedIn() override;
    void OpenThirdPartyLogin(const std::string& html, int32_t cx, int32_t cy) override;
    std::vector<std::string> TakeDroppedFiles() override;
    bool ClipboardListEmpty() override;
    bool ReadClipboardFiles() override;
    std::vector<std::string> ClipboardPaths(int64_t& change_time) override;
    void GetSoftList(Json::Value& list) override;
    void RunSoft(int64_t id) override;
    std::optional<std::string> OpenFileDialog(const std::string& title, const std::vector<FileFilter>& filters) override;
    std::optional<std::string> SaveFileDialog(const std::string& title, const std::vector<FileFilter>& filters,
                                              const std::string& proposed_name) override;
    std::optional<std::string> BrowseForFolder(const std::string& title) override;
    void OpenWebLink(const std::string& url) override;
    void OpenFolder(const std::string& path) override;
    bool RegisterHideShowHotKey(bool on, std::string& error_text) override;
    void SetUpdateDownload(std::shared_ptr<bridge::TransferHandle> download) override;
    std::shared_ptr<bridge::TransferHandle> UpdateDownload() override;
    void PostUpdateProgress(int64_t current, int64_t total) override;
    void PostSwitchToMain() override;
    Rect GetWindowRect() override;
    void MoveWindow(int x, int y, int width, int height, bool repaint = false) override;

private:
    platform::WindowHandle TargetWindow(bridge::Target target) const;
    // Where the desktop widget shows on the screen; empty while it is hidden or minimised. Our
    // toasts and dialogs are placed clear of it, so that it covers neither.
    platform::Rect ShownWidgetRect() const;
    // A dialog of ours clear of the shown widget where the work area has room, else where the
    // widget covers it least, and then above it: the widget gives up the topmost band.
    void KeepClearOfWidget(platform::WindowHandle window) const;

    CMainForm& form_;
    std::unique_ptr<BrowserTransfers> transfers_;
    std::unique_ptr<SoftRecommendService> soft_recommend_;
    std::shared_ptr<bridge::TransferHandle> update_download_;
    // The binding window deletes itself: it is used only while its flag lives.
    ThirdPartyLoginQQWechatWnd* qq_window_ = nullptr;
    std::weak_ptr<vbase::WeakFlag> qq_window_alive_;
    // The guide deletes itself when closed.
    GuidUI* guide_ = nullptr;
    std::weak_ptr<vbase::WeakFlag> guide_alive_;
};

}  // namespace shell
