#pragma once
// Ending the program's other processes at quit (the engine's helpers and any other instance):
//
//   const int ended = KillSameNameProcesses();
//
// A process matches when the file name of its executable (/proc/<pid>/exe) equals the given
// name exactly and it runs as the calling user (owner of /proc/<pid>); the calling process is
// skipped. Each match gets SIGKILL and up to 100 ms to go (polled: they are not our children).
// Processes that cannot be read or signalled are skipped silently. Any thread.

#include <string>

// Ends the processes named `name`; how many were signalled.
int KillProcessesNamed(const std::string& name);
// The same for this program's own file name; 0 when it cannot be read.
int KillSameNameProcesses();
