#pragma once
// ModelSettings: what the model and its stores read from the program's settings. Whoever builds
// the model instance hands it in (the start routine from the settings object, tests from theirs);
// the instance hands each store its folders, so nothing below reads a process-wide setting.

#include <functional>
#include <string>

#include <json/value.h>

struct ModelSettings {
    // The folder that holds every user's data folder. Asked at each build of a user's stores: a
    // move of the data folder changes it between two builds.
    std::function<std::string()> user_data_dir;
    // The application's own data folder (not tied to a user): the usage-statistics file and the
    // local task list live there.
    std::function<std::string()> app_data_dir;
    // The folder of the accounting icon pictures, with a trailing separator.
    std::function<std::string()> bill_icon_dir;
    // The host (optionally ":port") the usage statistics go to; "" for the default one.
    std::function<std::string()> statistics_origin;
    // Who sends the usage statistics: the application's id and channel, and the signed-in user's
    // record, whose "uuid" goes with every statistics record.
    std::function<std::string()> app_id;
    std::function<std::string()> app_channel;
    std::function<Json::Value()> user_record;
    // What the model writes back: the selected user's id, and the user data folder once chosen
    // (false when it could not be saved).
    std::function<void(const std::string&)> save_user_id;
    std::function<bool(const std::string&)> save_user_data_dir;
};
