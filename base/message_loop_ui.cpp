/*
 * Builds the UI task loop on a newly created WinUIMessagePump.
 */
#include "base/message_loop.h"
#include "base/message_pump_glib.h"

namespace vbase {

UIMessageLoop::UIMessageLoop() : MessageLoop(kUILoop, std::make_shared<WinUIMessagePump>()) {}

}  // namespace vbase
