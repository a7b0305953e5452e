/*
 * Checks the fixed application id, the device code and the channel name. get_device_code answers
 * from its cache, then from the stored file, and otherwise makes a code and stores it; the tests
 * steer it by clearing the cache and by writing or removing the file. read_channel takes a folder
 * and falls back to "default" when the file there gives no usable name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/config/app_identity.h"
#include "base/md5.h"
#include "tests/support/file_faults.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

using kesto::test::read_file;
using kesto::test::write_file;

// Empty text passes, so the length has to be checked separately. The cast is needed because
// isdigit is undefined for negative char values.
bool is_lower_hex(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'); });
}

class AppIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both the cache and the file must go, since either one would carry a code into the next
        // test.
        AppIdentity::reset_for_testing();
        fs::remove_all(AppIdentity::device_code_path());
    }
    void TearDown() override { SetUp(); }
};

TEST_F(AppIdentityTest, AppIdIsFixed) { EXPECT_EQ(AppIdentity::get_appid(), "qorl.note.win"); }

TEST_F(AppIdentityTest, DeviceCodeIsMadeOnceAndKept) {
    const std::string code = AppIdentity::get_device_code();
    ASSERT_EQ(code.size(), 32u);
    EXPECT_TRUE(is_lower_hex(code)) << code;
    EXPECT_EQ(read_file(AppIdentity::device_code_path()), code);  // no line end

    // The code is the MD5 of "KestoWindows" and a number from 0 to 32767.
    bool found = false;
    for (int n = 0; n < 32768 && !found; ++n) {
        std::string md5 = CMD5Checksum::GetMD5("KestoWindows" + std::to_string(n));
        std::transform(md5.begin(), md5.end(), md5.begin(), ::tolower);
        found = md5 == code;
    }
    EXPECT_TRUE(found);

    fs::remove(AppIdentity::device_code_path());
    EXPECT_EQ(AppIdentity::get_device_code(), code);  // cached: the file is not read again

    AppIdentity::reset_for_testing();
    // The new number may equal the earlier one, so the two codes are not compared.
    EXPECT_NE(AppIdentity::get_device_code(), "");
}

TEST_F(AppIdentityTest, StoredCodeOfExactly32CharactersIsUsed) {
    // Letters beyond F show that a stored code is accepted by its length alone.
    const std::string stored = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
    write_file(AppIdentity::device_code_path(), stored);
    EXPECT_EQ(AppIdentity::read_device_code(), stored);
    EXPECT_EQ(AppIdentity::get_device_code(), stored);
}

TEST_F(AppIdentityTest, StoredCodeOfAnotherLengthIsReplaced) {
    for (const std::string& stored : {std::string(31, 'a'), std::string(32, 'a') + "\n", std::string()}) {
        SCOPED_TRACE(stored.size());
        // Without clearing the cache, the code of the previous round would be returned and the
        // file never read.
        SetUp();
        write_file(AppIdentity::device_code_path(), stored);
        EXPECT_EQ(AppIdentity::read_device_code(), "");
        const std::string code = AppIdentity::get_device_code();
        EXPECT_EQ(code.size(), 32u);
        EXPECT_EQ(read_file(AppIdentity::device_code_path()), code);
    }
}

TEST_F(AppIdentityTest, UnwritableDeviceCodeGivesEmptyText) {
    {
        // A code of 32 bytes cannot be written under a limit of 8. The limit ends with this block,
        // so the call after it can succeed.
        kesto::test::ScopedFileSizeLimit full(8);  // a full disk
        ASSERT_TRUE(full.active());
        EXPECT_EQ(AppIdentity::create_device_code(), "");
        EXPECT_EQ(AppIdentity::get_device_code(), "");
    }
    EXPECT_EQ(AppIdentity::get_device_code().size(), 32u);  // an empty cache is filled later
}

TEST_F(AppIdentityTest, ChannelFileBesideTheExecutable) {
    kesto::test::TempDir dir;
    const std::string file = (dir / AppIdentity::kChannelFileName).string();
    EXPECT_EQ(AppIdentity::read_channel(dir.str()), "default");
    EXPECT_EQ(AppIdentity::read_channel(""), "default");

    struct Case {
        std::string text;
        std::string channel;
    };
    // The first line counts, trimmed of blanks. A name of 63 bytes is accepted and one of 64 is
    // not; bytes that are not valid UTF-8 give "default".
    const Case cases[] = {
        {"baidu", "baidu"},
        {"  store-7 \r\nsecond line", "store-7"},
        {"渠道\n", "渠道"},
        {"", "default"},
        {" \t\n", "default"},
        {std::string(63, 'c'), std::string(63, 'c')},
        {std::string(64, 'c'), "default"},
        {"\xff\xfe", "default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(file, c.text);
        EXPECT_EQ(AppIdentity::read_channel(dir.str()), c.channel);
    }
}

TEST_F(AppIdentityTest, ChannelWithoutAFileIsDefault) {
    EXPECT_EQ(AppIdentity::get_channel(), "default");
    EXPECT_EQ(AppIdentity::get_channel(), "default");
}

}  // namespace
