#pragma once
// The main window as the system group's workers see it: its port and its messages, only while
// the window lives.

#include <cstdint>
#include <memory>
#include <string>

#include "bridge/frame.h"

namespace bridge::os {

class WindowRef {
public:
    explicit WindowRef(Call& call);
    // The main window's operations; null once the window has gone.
    MainWindowPort* window() const;
    // Posts through the host while the window lives; otherwise frees the payloads, false.
    bool post(Target target, uint32_t msg, uintptr_t wparam, intptr_t lparam) const;

private:
    Host* host_;
    std::weak_ptr<vbase::WeakFlag> flag_;
};

}  // namespace bridge::os
