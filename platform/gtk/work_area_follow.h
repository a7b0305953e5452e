#pragma once
// The layer hears of a work area that changes after the program started: a panel that comes up
// or goes (the manager's _NET_WORKAREA), a monitor added, removed or resized. UI thread only.

namespace platform::gtk {

void FollowWorkArea();
void StopFollowingWorkArea();

}  // namespace platform::gtk
