#pragma once
// The page functions of the login window (14) and of the QQ/WeChat window (9). Each window
// registers its table on its own browser control at every load end; a repeated registration keeps
// the first handler. None of them writes a trace line; successes carry "desc" "OK".
//
//   bridge::RegisterLoginFunctions(registrar, login_host);    // host.login_window() set
//   bridge::RegisterQQWechatFunctions(registrar, qq_host);    // host.qq_wechat_window() set
//
// A QQ/WeChat function meant for the other kind of window answers false with 996 before it
// reads its parameters, and does nothing else.

#include <span>

#include "bridge/frame.h"

namespace bridge {

void RegisterLoginFunctions(Registrar& registrar, Host& host);
std::span<const Row> LoginFunctionRows();

void RegisterQQWechatFunctions(Registrar& registrar, Host& host);
std::span<const Row> QQWechatFunctionRows();

}  // namespace bridge
