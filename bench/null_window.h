/*
 * Stands in for the main window behind bridge::MainWindowPort, so that page functions can run
 * without a real one. Actions return at once and queries give fixed answers, mostly empty or
 * false. No state is kept, so a setter never changes what its getter returns.
 */
#pragma once
// A main window that does nothing, for benchmarks of the page-function groups: each benchmark
// overrides the operations it measures.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "bridge/host.h"

namespace kesto::bench {

class NullMainWindow : public bridge::MainWindowPort {
public:
    void ShowToast(const std::u16string&) override {}
    void ShowWithoutFocusOrHide() override {}
    void ShowGuideIfFirstRun(const std::string&) override {}
    void ApplyLineLayout(const Json::Value&) override {}
    void SetPageLoaded() override {}
    void SetPageReady() override {}
    void UpdateWindow() override {}
    void ShowMask(bool) override {}
    void RedirectStartPage() override {}
    // Stays false even after SetWidgetSwitch(true); a benchmark that needs the round trip must
    // override both.
    bool WidgetSwitch() override { return false; }
    void SetWidgetSwitch(bool) override {}
    void ShowDeskWidget(bool) override {}
    bool IsSignedIn() override { return false; }
    void OpenThirdPartyLogin(const std::string&, int32_t, int32_t) override {}
    std::vector<std::string> TakeDroppedFiles() override { return {}; }
    // True agrees with the empty list from ClipboardPaths.
    bool ClipboardListEmpty() override { return true; }
    bool ReadClipboardFiles() override { return false; }
    std::vector<std::string> ClipboardPaths(int64_t& change_time) override {
        // Written even though there are no paths, so the caller never reads an unset time.
        change_time = 0;
        return {};
    }
    // The JSON argument is left as the caller passed it.
    void GetSoftList(Json::Value&) override {}
    void RunSoft(int64_t) override {}
    std::optional<std::string> OpenFileDialog(const std::string&, const std::vector<FileFilter>&) override {
        return std::nullopt;
    }
    std::optional<std::string> SaveFileDialog(const std::string&, const std::vector<FileFilter>&,
                                              const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> BrowseForFolder(const std::string&) override { return std::nullopt; }
    void OpenWebLink(const std::string&) override {}
    void OpenFolder(const std::string&) override {}
    // Reports true and leaves the string untouched.
    bool RegisterHideShowHotKey(bool, std::string&) override { return true; }
    void SetUpdateDownload(std::shared_ptr<bridge::TransferHandle>) override {}
    // Null even after SetUpdateDownload, which drops its reference to the handle when it returns.
    std::shared_ptr<bridge::TransferHandle> UpdateDownload() override { return nullptr; }
    void PostUpdateProgress(int64_t, int64_t) override {}
    void PostSwitchToMain() override {}
    Rect GetWindowRect() override { return {}; }
    void MoveWindow(int, int, int, int, bool) override {}
};

}  // namespace kesto::bench
