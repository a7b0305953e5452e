#pragma once
// Ending the program's own helper processes at quit (the engine's web and network processes and
// whatever they started):
//
//   const int ended = KillChildProcesses();
//
// The processes ended are the calling process's descendants (followed through the parent ids of
// /proc/<pid>/stat) that run as the calling user (owner of /proc/<pid>). Another instance of the
// program, in this session or another, is never one of them, whatever its name. Each gets SIGKILL
// and up to 100 ms to go. Processes that cannot be read or signalled are skipped silently. Any
// thread.

// Ends the calling process's descendants; how many were signalled.
int KillChildProcesses();
