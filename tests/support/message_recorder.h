#pragma once
// The main window as the windows under test see it: application messages posted or sent to it are
// recorded, decoded through the message table, and their heap payloads freed (so the sanitizers
// prove that none leaks); other messages get the default processing.
// Header only: the programs that use it link the message table already. UI thread only.

#include <cstdint>
#include <vector>

#include "base/messages/app_message.h"
#include "platform/window/window.h"

namespace kesto_test {

struct RecordedMessage {
    uint32_t msg = 0;
    app_messages::Decoded w;
    app_messages::Decoded l;
};

// Appends `m` to `out` and frees its payloads when it is an application message; false otherwise.
inline bool RecordAppMessage(std::vector<RecordedMessage>& out, uint32_t m, platform::WParam w, platform::LParam l) {
    const app_messages::MessageSpec* spec = app_messages::FindMessage(m);
    if (spec == nullptr) return false;
    out.push_back({m, app_messages::Decode(spec->wparam, w), app_messages::Decode(spec->lparam, l)});
    app_messages::FreePayloads(m, w, l);
    return true;
}

// What `RecorderProc` recorded, oldest first; the test clears it.
inline std::vector<RecordedMessage>& RecordedAppMessages() {
    static std::vector<RecordedMessage> recorded;
    return recorded;
}

// A window procedure for the recording main window's class.
inline platform::LResult RecorderProc(platform::WindowHandle h, uint32_t m, platform::WParam w, platform::LParam l) {
    if (RecordAppMessage(RecordedAppMessages(), m, w, l)) return 0;
    return platform::DefWindowProc(h, m, w, l);
}

}  // namespace kesto_test
