/*
 * Runs the registry code against a store kept in the file that KESTO_REGISTRY names. The fixture
 * deletes that file before each test, so each one starts from an empty registry and creates the
 * keys it needs. App values are written and deleted through RegistryKey and checked through the
 * store, while channel values are planted through the store and read back through RegistryKey. The
 * variable must be set before the tests run, since the result of getenv is used unchecked.
 */
#include "base/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <json/json.h>
#include <fstream>

#include "base/text_conv.h"
#include "platform/trace.h"
#include "tests/support/file_faults.h"

namespace fs = std::filesystem;

namespace {

const char16_t kRunKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class RegistryTest : public testing::Test {
protected:
    void SetUp() override {
        // A file that does not exist yet is no error for remove, so the first test needs no
        // special case.
        fs::remove(std::getenv("KESTO_REGISTRY"));
    }
    platform::RegistryStore& store() { return platform::RegistryStore::Default(); }
};

}  // namespace

TEST_F(RegistryTest, StoreIsTheFileNamedByKestoRegistry) {
    EXPECT_EQ(store().file_path(), std::getenv("KESTO_REGISTRY"));
}

TEST_F(RegistryTest, WriteAppValueCreatesTheKeyAndWritesTheValue) {
    const RegistryKey key{RegistryRoot::kCurrentUser, kRunKey, 0};
    // The parent is missing too, so the write has to create the whole chain of keys down to Run,
    // not just the last one.
    EXPECT_FALSE(store().KeyExists(RegistryRoot::kCurrentUser, "Software\\Microsoft"));
    ASSERT_TRUE(key.write_app_value(u"\"/opt/可执行/kesto\" -autorun"));
    EXPECT_TRUE(store().KeyExists(RegistryRoot::kCurrentUser, "Software\\Microsoft"));
    // The caller never passes a value name: write_app_value stores under "kesto" by itself. The
    // store takes narrow key paths, hence the conversion.
    const auto value =
        store().GetValue(RegistryRoot::kCurrentUser, WideToAnsi(kRunKey), "kesto");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->type, platform::RegistryValueType::kString);
    EXPECT_EQ(value->text, "\"/opt/可执行/kesto\" -autorun");

    // A second write replaces the text.
    ASSERT_TRUE(key.write_app_value(u"other"));
    // Looks the value up as "KESTO" although it was stored as "kesto": value names match without
    // regard to case.
    EXPECT_EQ(store().GetValue(RegistryRoot::kCurrentUser, WideToAnsi(kRunKey), "KESTO")->text,
              "other");
}

TEST_F(RegistryTest, DeleteAppValue) {
    const RegistryKey key{RegistryRoot::kCurrentUser, kRunKey, 1};
    EXPECT_FALSE(key.delete_app_value());  // no key
    ASSERT_TRUE(key.write_app_value(u"x"));
    EXPECT_TRUE(key.delete_app_value());
    EXPECT_FALSE(store().GetValue(RegistryRoot::kCurrentUser, WideToAnsi(kRunKey), "kesto"));
    EXPECT_FALSE(key.delete_app_value());  // value already gone
    // Deleting takes away the value alone; the key that the write created stays behind.
    EXPECT_TRUE(store().KeyExists(RegistryRoot::kCurrentUser, WideToAnsi(kRunKey)));
}

TEST_F(RegistryTest, ReadChannel) {
    const RegistryKey key{RegistryRoot::kLocalMachine, u"Software\\Kesto", 1};
    char16_t buffer[64];
    EXPECT_FALSE(key.read_channel(buffer));  // no key

    ASSERT_TRUE(store().CreateKey(RegistryRoot::kLocalMachine, "Software\\Kesto"));
    EXPECT_FALSE(key.read_channel(buffer));  // no value

    // An ASSERT returns from the function it stands in, so inside this lambda it leaves the lambda
    // only and the test goes on. The value type is left at its default, which read_channel accepts
    // as text.
    auto set = [&](const std::string& text) {
        platform::RegistryValue value;
        value.text = text;
        ASSERT_TRUE(store().SetValue(RegistryRoot::kLocalMachine, "Software\\Kesto", "Channel", value));
    };
    set("官网");
    ASSERT_TRUE(key.read_channel(buffer));
    EXPECT_EQ(std::u16string(buffer), u"官网");

    set(std::string(63, 'c'));  // 63 units and the zero: exactly 128 bytes
    std::u16string channel;
    ASSERT_TRUE(key.read_channel(channel));
    EXPECT_EQ(channel, std::u16string(63, u'c'));
    set(std::string(64, 'c'));  // does not fit
    // The string form has the same limit as the 64-unit array: 64 characters and the zero would
    // need 130 bytes. A long channel is refused, not cut.
    EXPECT_FALSE(key.read_channel(channel));
    EXPECT_FALSE(key.read_channel(buffer));

    platform::RegistryValue number;
    number.type = platform::RegistryValueType::kDword;
    number.number = 7;
    ASSERT_TRUE(store().SetValue(RegistryRoot::kLocalMachine, "Software\\Kesto", "Channel", number));
    EXPECT_FALSE(key.read_channel(channel));  // not a text
}

TEST_F(RegistryTest, WriteRegistryTextReportsAFileItCannotWrite) {
    platform::ScopedTraceCapture trace;
    {
        // The inner block lifts the limit again before the trace is checked. Eight bytes are too
        // few for the registry file, so saving it fails.
        kesto::test::ScopedFileSizeLimit full(8);  // a full disk
        ASSERT_TRUE(full.active());
        EXPECT_FALSE(write_registry_text(RegistryRoot::kCurrentUser, "Software\\Kesto", "kesto", "x", 0));
    }
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // error number open.
    EXPECT_EQ(trace.text().rfind("failed!with error ", 0), 0u) << trace.text();
}
