#pragma once
// The main window's hub: the private window messages (base/messages) of the other windows, the
// workers and a second start become calls of the main page's functions. Each message is decoded
// once through the message table and handed to its row's handler; every heap payload it carries
// is released here on every branch, early answers included, except the ones a row takes over.
// Owned by the main window, which it reaches only through HubWindow (main_window_parts.h); UI
// thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include "base/config/app_config.h"
#include "base/messages/app_message.h"
#include "widget/reminder/reminder_popup.h"
#include "platform/window/window_defs.h"
#include "platform/window_directory.h"

#include "app/shell/main_window_parts.h"

namespace shell {

class MessageHub {
public:
    explicit MessageHub(HubWindow& window) : window_(window) {}

    // A message of the table: true when it is answered at once with `result`, without the
    // default handling. Other messages: false, and nothing is touched.
    bool HandlePrivateMessage(uint32_t message, platform::WParam wparam, platform::LParam lparam,
                              platform::LResult& result);
    // A record another process sent through the window directory (thread 0): WM_COPYDATA of the
    // extension, or a message without a heap payload; others answer 0.
    intptr_t OnWindowRecord(const platform::WindowRecord& record);

    // The settings change hook that carries the widget switch and the widget's lock to the main
    // window `main`, whose rows show or hide the widget and tell it of its lock: a page, the
    // header or the widget itself may set them.
    static AppConfig::ChangeHook WidgetSwitchHook(platform::WindowHandle main);

    void SetReminderPopupMaker(ReminderPopupMaker maker) { reminder_popup_maker_ = std::move(maker); }
    std::shared_ptr<ReminderPopup> reminder_popup() const { return reminder_popup_; }
    void ClearReminders();

    // The switch retries so far (tests start near the limit).
    void SetSwitchRetriesForTesting(int32_t retries) { switch_retries_ = retries; }
    // The 0x670B retry waits for the page this long.
    static constexpr int kSwitchRetryMs = 50;
    static constexpr int32_t kSwitchRetryLimit = 60000000;

private:
    // One message as its handler sees it: the parameters decoded by the table. A parameter the
    // row takes over is not decoded; its handler reads the raw value.
    struct Message {
        uint32_t id = 0;
        app_messages::Decoded w;
        app_messages::Decoded l;
        platform::WParam raw_w = 0;
        platform::LParam raw_l = 0;
    };
    // An answer at once, or nothing for the default handling.
    using Answer = std::optional<platform::LResult>;
    using Handler = Answer (MessageHub::*)(const Message&);
    enum class Takes { kNothing, kWParam, kBoth };
    struct Row {
        uint32_t message;
        Takes takes;
        Handler handler;
    };
    static const Row kRows[];
    static const Row* FindRow(uint32_t message);

    Answer OnMenuClick(const Message& m);
    Answer OnQuitNow(const Message& m);
    Answer OnActivateInstance(const Message& m);
    Answer OnQuitApp(const Message& m);
    Answer OnNoticeComplete(const Message& m);
    Answer OnNoticePostpone(const Message& m);
    Answer OnNoticeSettings(const Message& m);
    Answer OnNoticeDisable(const Message& m);
    Answer OnGoto(const Message& m);
    Answer OnNewItem(const Message& m);
    Answer OnLoginToMain(const Message& m);
    Answer OnSignOut(const Message& m);
    Answer OnMoveDataBegin(const Message& m);
    Answer OnMoveDataEnd(const Message& m);
    Answer OnWidgetTaskChecked(const Message& m);
    Answer OnAddNotice(const Message& m);
    Answer OnUpdateProgress(const Message& m);
    Answer OnThirdPartyClosed(const Message& m);
    Answer OnWidgetClosed(const Message& m);
    Answer OnSetMask(const Message& m);
    Answer OnClockinDone(const Message& m);
    Answer OnClockinChanged(const Message& m);
    Answer OnOpenClockinLog(const Message& m);
    Answer OnClockinDeleted(const Message& m);
    Answer OnNoticeClear(const Message& m);
    Answer OnShowWidget(const Message& m);
    Answer OnHideWidget(const Message& m);
    Answer OnWidgetLockChanged(const Message& m);
    Answer OnOpenLogin(const Message& m);
    Answer OnWidgetNewTask(const Message& m);
    Answer OnSoftDownloadEvent(const Message& m);
    Answer OnGoSearch(const Message& m);
    Answer OnGoBill(const Message& m);

    // 0x670B: the page gets the user record once it is ready; until then the record is re-posted.
    void SwitchToMain(platform::WParam record);
    void SignOut();
    void AddNotice(const NoticeRequest& request, int64_t kind);
    static void MoveUserDataTask(platform::WindowHandle window, std::string* new_dir, std::string* old_dir);

    HubWindow& window_;
    // One main window, one hub: the first switch is the program's first.
    int32_t switch_retries_ = 0;
    bool first_switch_ = true;
    ReminderPopupMaker reminder_popup_maker_;
    std::shared_ptr<ReminderPopup> reminder_popup_;
};

}  // namespace shell
