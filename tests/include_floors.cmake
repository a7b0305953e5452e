# The include floors: production code includes its own folder and the floors below it, never a
# floor above nor another folder of its own floor. Run by ctest as a script (no program to build):
#   cmake -DKESTO_SOURCE_DIR=<checkout> -P tests/include_floors.cmake
# Only `#include "…"` lines are read; a file's floor is that of its top folder, sub-folders
# included. tests/ and bench/ may include anything.

cmake_minimum_required(VERSION 3.25)

# Lowest first. Folders named on one line share a floor and may not include each other.
set(kesto_floors
  "platform"
  "base"
  "storage"
  "todo checkin accounts"
  "model"
  "ui"
  "browser"
  "bridge widget"
  "app")

# Top folders with build files that hold no production code of a floor. Any other top folder with a
# CMakeLists.txt must be given a floor above before the check passes.
set(kesto_unfloored tests bench resources cmake scripts)

# Upward includes still in the tree, one line each (file -> included header). None may be added;
# one that is gone must leave the list, so the list only shrinks.
set(kesto_tolerated
  "accounts/bill_db.cpp -> app/config/app_config.h"
  "accounts/bill_records.cpp -> app/config/app_config.h"
  "bridge/bill_downloads.cpp -> app/config/app_config.h"
  "bridge/bill_downloads.cpp -> app/image/resize_image_to_png.h"
  "bridge/bill_group.cpp -> app/config/user_info_store.h"
  "bridge/clock_catalogue.cpp -> app/image/resize_image_to_png.h"
  "bridge/clock_group.cpp -> app/messages/app_message.h"
  "bridge/clock_services.cpp -> app/config/app_config.h"
  "bridge/clock_services.cpp -> app/config/cached_json_config.h"
  "bridge/clock_services.cpp -> app/messages/app_message.h"
  "bridge/find_group.cpp -> app/config/hot_key_config.h"
  "bridge/login_group.cpp -> app/config/user_info_store.h"
  "bridge/login_group.cpp -> app/messages/app_message.h"
  "bridge/notes_resources.cpp -> app/config/user_info_store.h"
  "bridge/notes_user.cpp -> app/config/app_config.h"
  "bridge/notes_user.cpp -> app/messages/app_message.h"
  "bridge/os_files.cpp -> app/config/app_config.h"
  "bridge/os_settings.cpp -> app/config/app_config.h"
  "bridge/os_settings.cpp -> app/config/user_info_store.h"
  "bridge/os_settings.cpp -> app/messages/app_message.h"
  "bridge/os_state.cpp -> app/messages/app_message.h"
  "bridge/os_utils.cpp -> app/config/app_identity.h"
  "bridge/os_utils.cpp -> app/config/user_info_store.h"
  "bridge/todo_attribute.cpp -> app/messages/app_message.h"
  "bridge/todo_group.cpp -> app/messages/app_message.h"
  "browser/services/ocr_client.cpp -> app/config/config_file_util.h"
  "browser/services/ocr_client.cpp -> app/config/service_origins.h"
  "browser/services/ocr_client.cpp -> app/shell_constants.h"
  "browser/transfer/download_tasks.cpp -> app/config/app_config.h"
  "browser/transfer/update_tasks.cpp -> app/config/app_identity.h"
  "browser/transfer/upload_tasks.cpp -> app/config/app_identity.h"
  "checkin/clockin_db.cpp -> app/config/app_config.h"
  "model/local_task_list.cpp -> app/config/app_config.h"
  "model/mexports_user.cpp -> app/config/app_config.h"
  "model/mexports_utils.cpp -> browser/common/sha1.h"
  "model/statistics_db.cpp -> app/config/app_config.h"
  "model/statistics_upload.cpp -> app/config/app_config.h"
  "model/statistics_upload.cpp -> app/config/app_identity.h"
  "model/statistics_upload.cpp -> app/config/user_info_store.h"
  "storage/note_db.cpp -> app/config/app_config.h"
  "storage/repo_note_fs.cpp -> app/config/app_config.h"
  "storage/repo_resource.cpp -> app/config/app_config.h"
  "storage/repo_resource.cpp -> browser/common/mime_sniff.h"
  "storage/resource_db.cpp -> app/config/app_config.h"
  "todo/todo_db.cpp -> app/config/app_config.h"
  "widget/desktop_widget.cpp -> app/config/app_config.h"
  "widget/desktop_widget.cpp -> app/config/cached_json_config.h"
  "widget/desktop_widget.cpp -> app/config/user_info_store.h"
  "widget/desktop_widget.cpp -> app/context_menu/page_context_menu.h"
  "widget/desktop_widget.cpp -> app/messages/app_message.h"
  "widget/list_rows.cpp -> app/messages/app_message.h"
  "widget/reminder/clockin_item.cpp -> app/config/app_config.h"
  "widget/reminder/remind_widget_new.cpp -> app/config/cached_json_config.h"
  "widget/reminder/remind_widget_new.cpp -> app/messages/app_message.h"
  "widget/reminder/remind_widget_new.cpp -> app/shell_constants.h"
  "widget/reminder/reminder_popup_window.h -> app/shell/reminder_popup.h"
  "widget/today_lists.cpp -> app/messages/app_message.h"
)

if(NOT KESTO_SOURCE_DIR)
  message(FATAL_ERROR "KESTO_SOURCE_DIR is not set")
endif()

set(index 0)
set(floored)
foreach(line IN LISTS kesto_floors)
  string(REPLACE " " ";" folders "${line}")
  foreach(folder IN LISTS folders)
    set(floor_of_${folder} ${index})
    list(APPEND floored ${folder})
  endforeach()
  math(EXPR index "${index} + 1")
endforeach()

set(problems)
# A new top folder must be given a floor before its code is checked.
file(GLOB tops LIST_DIRECTORIES true RELATIVE ${KESTO_SOURCE_DIR} ${KESTO_SOURCE_DIR}/*)
foreach(top IN LISTS tops)
  if(IS_DIRECTORY ${KESTO_SOURCE_DIR}/${top} AND EXISTS ${KESTO_SOURCE_DIR}/${top}/CMakeLists.txt
     AND NOT top IN_LIST floored AND NOT top IN_LIST kesto_unfloored)
    list(APPEND problems "folder ${top}/ has no floor")
  endif()
endforeach()

set(found)
foreach(folder IN LISTS floored)
  file(GLOB_RECURSE sources RELATIVE ${KESTO_SOURCE_DIR}
       ${KESTO_SOURCE_DIR}/${folder}/*.h ${KESTO_SOURCE_DIR}/${folder}/*.hpp ${KESTO_SOURCE_DIR}/${folder}/*.c
       ${KESTO_SOURCE_DIR}/${folder}/*.cc ${KESTO_SOURCE_DIR}/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${KESTO_SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${include}")
      string(REGEX MATCH "^[^/]+/" target "${header}")
      string(REGEX REPLACE "/$" "" target "${target}")
      if(target STREQUAL "" OR target STREQUAL folder)
        continue()
      endif()
      if(target IN_LIST floored)
        if(floor_of_${target} LESS floor_of_${folder})
          continue()
        endif()
      elseif(NOT target IN_LIST kesto_unfloored)
        # A library's own header reached through its include path.
        continue()
      endif()
      list(APPEND found "${source} -> ${header}")
    endforeach()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES found)

foreach(entry IN LISTS found)
  if(NOT entry IN_LIST kesto_tolerated)
    list(APPEND problems "includes up the floors: ${entry}")
  endif()
endforeach()
foreach(entry IN LISTS kesto_tolerated)
  if(NOT entry IN_LIST found)
    list(APPEND problems "gone, remove it from the list in tests/include_floors.cmake: ${entry}")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  list(JOIN kesto_floors " < " order)
  message(FATAL_ERROR "Include floors (${order}):\n  ${text}")
endif()
list(LENGTH found count)
message(STATUS "Include floors hold; ${count} upward includes left on the list")
