/*
 * Keeps a small JSON object in memory and mirrors it to one file. Loading fills the cache from the
 * file or from built-in defaults, saving writes the file first and the cache after it, and reading
 * falls back to the defaults when the cache lacks one of their members. One lock per file guards
 * the cache; it is not recursive, so load() calls save() and defaults() without holding it.
 */
#include "base/config/cached_json_config.h"

#include "base/config/config_file_util.h"
#include "base/file_util.h"
#include "base/styled_json.h"

Json::Value BuryingPointConfig::MakeDefaults() {
    Json::Value v(Json::objectValue);
    v["push_status"] = "1";
    v["invalid_count"] = "15";
    return v;
}

Json::Value QrCodeConfig::MakeDefaults() {
    Json::Value v(Json::objectValue);
    v["androidLink"] = kDefaultAndroidLink;
    v["iosLink"] = kDefaultIosLink;
    return v;
}

CachedJsonConfig::CachedJsonConfig(std::string file_name, Json::Value defaults)
    : file_name_(std::move(file_name)), defaults_(std::move(defaults)) {}

std::string CachedJsonConfig::path() const { return config_file::path_of(file_name_); }

Json::Value CachedJsonConfig::defaults() {
    std::lock_guard<std::mutex> hold(lock_);
    cache_ = defaults_;
    return defaults_;
}

void CachedJsonConfig::load() {
    const std::string file = path();
    std::string text;
    switch (config_file::read_settings_file(file, text)) {
        case config_file::FileState::kMissing:
            // defaults() has filled the cache before save() writes, so the values are in effect
            // even when the write fails.
            save(styled_json(defaults()));
            return;
        case config_file::FileState::kDamaged:
            defaults();
            return;
        case config_file::FileState::kText:
            break;
    }
    Json::Value parsed;
    std::string errors;
    if (!config_file::parse(text, parsed, errors)) {
        config_file::keep_damaged(file, "not JSON: " + errors);
        defaults();
        return;
    }
    std::lock_guard<std::mutex> hold(lock_);
    cache_ = parsed;
}

bool CachedJsonConfig::save(const std::string& json_text) {
    Json::Value parsed;
    if (!config_file::parse(json_text, parsed)) return false;
    // The new text goes in whole or not at all: a failed write keeps the old file and cache.
    std::lock_guard<std::mutex> hold(lock_);
    if (!config_file::write_all(path(), styled_json(parsed))) return false;
    cache_ = parsed;
    return true;
}

bool CachedJsonConfig::complete(const Json::Value& value) const {
    if (!value.isObject()) return false;
    for (const std::string& name : defaults_.getMemberNames())
        if (!value.isMember(name)) return false;
    return true;
}

Json::Value CachedJsonConfig::get() {
    std::lock_guard<std::mutex> hold(lock_);
    // Only member names are checked and nothing is merged: a cached {"push_status": "0"} lacks
    // "invalid_count", so the whole value gives way to the defaults and "push_status" reads "1"
    // again.
    if (!complete(cache_)) cache_ = defaults_;
    return cache_;
}

void CachedJsonConfig::reset() {
    std::lock_guard<std::mutex> hold(lock_);
    cache_ = Json::Value();
}
