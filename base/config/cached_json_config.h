#pragma once
// The two small JSON settings files the page reads and replaces whole:
//   BuryingPointConfig  "point.json"   {"invalid_count": "15", "push_status": "1"}
//   QrCodeConfig        "qrcode.json"  {"androidLink": ..., "iosLink": ...}
//
// Usage:
//   BuryingPointConfig::load();                                   // once, at start
//   if (BuryingPointConfig::get()["push_status"].asString() != "0") record_event();
//   QrCodeConfig::save(text_from_page);                           // false: text is no JSON
//
// Each keeps a cached value. get() answers the cache when it holds both members, else the
// defaults (which then replace the cache). Thread-safe.

#include <mutex>
#include <string>

#include <json/json.h>

// One file with a cached value; the two classes below are its instances.
class CachedJsonConfig {
public:
    CachedJsonConfig(std::string file_name, Json::Value defaults);

    std::string path() const;
    // The default object; it also replaces the cache.
    Json::Value defaults();
    // Missing file: the defaults are cached and written. A file that cannot be read, is empty,
    // is a folder or does not parse: the defaults are cached, the file is kept aside and
    // reported (config_file::keep_damaged) and otherwise left alone. Otherwise the parsed
    // value is cached as it is.
    void load();
    // A text that parses replaces the file (styled, through a temporary file renamed over it)
    // and then the cache. False when the text does not parse or the file cannot be written:
    // the old file and the cache stay as they were.
    bool save(const std::string& json_text);
    Json::Value get();
    // Forgets the cache (tests).
    void reset();

private:
    bool complete(const Json::Value& value) const;

    const std::string file_name_;
    const Json::Value defaults_;
    std::mutex lock_;
    Json::Value cache_;  // protected by lock_
};

// The static face of one file: `Self` names it (kFileName) and makes its default object
// (MakeDefaults); the cached value lives as long as the process.
template <typename Self>
class CachedJsonFile {
public:
    static std::string path() { return store().path(); }
    static Json::Value defaults() { return store().defaults(); }
    static void load() { store().load(); }
    static bool save(const std::string& json_text) { return store().save(json_text); }
    static Json::Value get() { return store().get(); }
    static void reset_for_testing() { store().reset(); }

private:
    static CachedJsonConfig& store() {
        static CachedJsonConfig file(Self::kFileName, Self::MakeDefaults());
        return file;
    }
};

class BuryingPointConfig : public CachedJsonFile<BuryingPointConfig> {
public:
    static constexpr const char* kFileName = "point.json";
    static Json::Value MakeDefaults();
};

class QrCodeConfig : public CachedJsonFile<QrCodeConfig> {
public:
    static constexpr const char* kFileName = "qrcode.json";
    static constexpr const char* kDefaultAndroidLink = "https://www.kesto.app/download/android";
    static constexpr const char* kDefaultIosLink = "https://apps.apple.com/app/kesto/id1600000000";
    static Json::Value MakeDefaults();
};
