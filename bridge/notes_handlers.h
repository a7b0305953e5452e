#pragma once
// The notes group's handlers, one per row of the table in notes_group.cpp.

#include "bridge/frame.h"

namespace bridge::notes {

// Data folder, user and window functions.
void ShowMessageBox(Call& call);
void SetAppDataDir(Call& call);
void GetAppResourceDir(Call& call);
void SetUserId(Call& call);
void SetHost(Call& call);
void ShowLine(Call& call);

}  // namespace bridge::notes
