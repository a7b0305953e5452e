#pragma once
// The folders the program hands its model and stores, taken from the settings object the way the
// start routine takes them. Header only: a program that includes it links kesto_config.

#include <string>

#include "base/config/app_config.h"
#include "model/model_settings.h"

namespace kesto::test {

// The setting user_data_dir as it stands now.
inline std::string user_data_dir() { return AppConfig::instance().get_user_data_dir(); }

inline ModelSettings model_settings() {
    ModelSettings settings;
    settings.user_data_dir = [] { return AppConfig::instance().get_user_data_dir(); };
    return settings;
}

}  // namespace kesto::test
