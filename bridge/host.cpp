/*
 * Maps each Loop and Target value to a fixed text through two stateless switches, whose string
 * literals live for the whole program, so callers on any thread may keep the pointer and free
 * nothing.
 */
#include "bridge/host.h"

namespace bridge {

const char* LoopName(Loop loop) {
    // With no default case, a compiler's switch warning can point out an enumerator added to Loop
    // without a name here.
    switch (loop) {
    case Loop::kUI: return "ui";
    case Loop::kAsio: return "asio";
    case Loop::kNoteAsio: return "noteasio";
    case Loop::kClockAsio: return "clockasio";
    case Loop::kClockLogAsio: return "clocklogasio";
    case Loop::kClockCheckAsio: return "clockcheckasio";
    case Loop::kXnet: return "xnet";
    case Loop::kClockStaticAsio: return "clockstaticasio";
    case Loop::kStastics: return "stastics";
    case Loop::kCheckBillResource: return "checkBillResource";
    case Loop::kBillTaskThread: return "billTaskThread";
    case Loop::kDeskClockinTaskThread: return "deskClockinTaskThread";
    case Loop::kOsTaskThread: return "osTaskThread";
    case Loop::kDeskWidgetTaskThread: return "deskWidgetTaskThread";
    case Loop::kNoticeTaskThread: return "noticeTaskThread";
    case Loop::kSoftRecommendTaskThread: return "softRecommendTaskThread";
    case Loop::kSendMsgThread: return "sendMsgThread";
    case Loop::kReceiveMsgThread: return "receiveMsgThread";
    case Loop::kChromeResourceDownLoadThread: return "chromeResourceDownLoadThread";
    case Loop::kFileIo: return "file_io";
    case Loop::kBrowserUi: return "browser-ui";
    case Loop::kBrowserFile: return "browser-file";
    }
    // Reached only by a value outside the enumerators, such as kLoopCount (22) cast to Loop;
    // without it, control would run off the end, which is undefined.
    return "?";
}

const char* TargetName(Target target) {
    switch (target) {
    case Target::kMainWindow: return "main window";
    case Target::kLoginWindow: return "login window";
    case Target::kDeskWidget: return "desktop widget";
    case Target::kOwnWindow: return "own window";
    }
    // Target's enumerators are 0 to 3, so a cast 4 ends here.
    return "?";
}

}  // namespace bridge
