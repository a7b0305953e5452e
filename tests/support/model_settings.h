#pragma once
// The settings the program hands its model and stores, taken from the settings object the way the
// start routine takes them. Header only: a program that includes it links kesto_config.

#include <string>

#include "base/config/app_config.h"
#include "base/config/app_identity.h"
#include "base/config/user_info_store.h"
#include "model/model_settings.h"

namespace kesto::test {

// The setting user_data_dir as it stands now.
inline std::string user_data_dir() { return AppConfig::instance().get_user_data_dir(); }
// The accounting icon folder as it stands now.
inline std::string bill_icon_dir() { return AppConfig::instance().get_bill_icon_dir(); }

inline ModelSettings model_settings() {
    ModelSettings settings;
    settings.user_data_dir = [] { return AppConfig::instance().get_user_data_dir(); };
    settings.app_data_dir = [] { return AppConfig::instance().get("app_data_dir"); };
    settings.bill_icon_dir = [] { return bill_icon_dir(); };
    settings.statistics_origin = [] { return AppConfig::instance().get("statistics_origin"); };
    settings.app_id = [] { return AppIdentity::get_appid(); };
    settings.app_channel = [] { return AppIdentity::get_channel(); };
    settings.user_record = [] { return UserInfoStore::get(); };
    settings.save_user_id = [](const std::string& id) { AppConfig::instance().set("uid", id); };
    settings.save_user_data_dir = [](const std::string& folder) {
        return AppConfig::instance().set_user_data_dir(folder);
    };
    return settings;
}

}  // namespace kesto::test
