#pragma once
// The local task list: "local_task_list.json" in the application data folder, a JSON array of
// task ids kept by the page outside the user databases (one list for every user).
// The operations are MExports::local_task_list_insert / _remove / _read (model/mexports.h).

#include <string>

// The file's path: the setting app_data_dir joined with "local_task_list.json".
std::string local_task_list_path();
