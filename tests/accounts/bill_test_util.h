#pragma once
// Shared fixture of the accounting-book tests: a fresh user data folder per test and helpers
// that read the book's file directly.

#include <sqlite3.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "accounts/bill_db.h"
#include "base/config/app_config.h"
#include "base/logger.h"
#include "tests/support/test_env.h"
#include "tests/support/model_settings.h"

namespace kesto::test {

class BillBookTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppConfig::instance().set_user_data_dir(dir_.str());
        log_path_ = (dir_ / "commonlog.txt").string();
        Logger::instance().setLogFileName(log_path_);
    }
    void TearDown() override { Logger::instance().reset_for_testing(); }

    std::unique_ptr<CBillDB> open(const std::string& uid = "u1") {
        return std::make_unique<CBillDB>(kesto::test::user_data_dir(), uid, kesto::test::bill_icon_dir());
    }

    // The first column of the first row as text ("" when there is none).
    static std::string scalar(CBillDB& book, const std::string& sql, const SQLiteValues& v = {}) {
        SQLiteQuery q = book.connection().query(sql, v);
        return q.at_end() ? std::string() : q.text_value(0);
    }
    static int count(CBillDB& book, const std::string& table) {
        return std::stoi(scalar(book, "SELECT count(*) FROM " + table));
    }
    static bool in_transaction(CBillDB& book) {
        return sqlite3_get_autocommit(book.connection().handle()) == 0;
    }

    std::string log_text() const {
        std::ifstream in(log_path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    TempDir dir_;
    std::string log_path_;
};

}  // namespace kesto::test
