#pragma once
// The accounting group of page functions (books, categories, items, budgets, vouchers, icons,
// statistics and searches), registered sixth by the main window. Store work runs on
// "billTaskThread", which sends the replies itself; every worker reply carries the flag true and
// {"desc": "OK", "ec": code}, the page telling failure by "ec".

#include <span>

#include "bridge/frame.h"

namespace bridge {

void RegisterXBillFunctions(Registrar& registrar, Host& host);
std::span<const Row> XBillFunctionRows();

}  // namespace bridge
