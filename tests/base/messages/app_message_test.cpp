// The message table: values, payload kinds, and payloads that come back as they went and are
// freed with the matching release (ASan checks both).

#include <gtest/gtest.h>

#include "base/messages/app_message.h"

namespace {

using app_messages::Decode;
using app_messages::FindMessage;
using app_messages::Payload;

// Each row pins the payload kind of wParam and of lParam separately, because a message may use
// either, both or neither: 0x6805 carries text in lParam alone, 0x6808 in both.
TEST(AppMessageTest, TableGivesNamesAndPayloadKinds) {
    struct Case {
        uint32_t msg;
        const char* name;
        Payload w, l;
    };
    const Case cases[] = {
        {0x0408, "UM_MENU_CLICK", Payload::kWideString, Payload::kNone},
        {0x6708, "UM_GOTO_NOTE", Payload::kWideArray, Payload::kNone},
        {0x6709, "UM_GOTO_TASK", Payload::kWideArray, Payload::kNone},
        {0x670B, "UM_LOGIN_TO_MAIN", Payload::kJsonValue, Payload::kNone},
        {0x670D, "UM_MOVE_DATA_BEGIN", Payload::kText, Payload::kText},
        {0x6712, "UM_ADD_NOTICE", Payload::kNotice, Payload::kInteger},
        {0x6716, "UM_UPDATE_PROGRESS", Payload::kProgress, Payload::kNone},
        {0x671C, "UM_SET_MASK", Payload::kInteger, Payload::kInteger},
        {0x671E, "UM_CLOCKIN_DONE", Payload::kJsonText, Payload::kNone},
        {0x6805, "UM_WIDGET_NEW_TASK", Payload::kNone, Payload::kText},
        {0x6808, "UM_GO_BILL", Payload::kText, Payload::kText},
        {0x6809, "UM_DESKWIDGET_LOCK_CHANGED", Payload::kNone, Payload::kNone},
    };
    for (const Case& c : cases) {
        const app_messages::MessageSpec* spec = FindMessage(c.msg);
        // Has to stop the test here, because the next lines read through spec and a missing row
        // gives null.
        ASSERT_NE(spec, nullptr) << c.name;
        EXPECT_STREQ(spec->name, c.name);
        EXPECT_EQ(spec->wparam, c.w) << c.name;
        EXPECT_EQ(spec->lparam, c.l) << c.name;
    }
    EXPECT_EQ(FindMessage(0x1234), nullptr);
    EXPECT_EQ(static_cast<uint32_t>(UM_SHOW_DESKWIDGET), 0x6704u);
}

TEST(AppMessageTest, PayloadsDecodeAndFree) {
    // The New functions hand back each payload as a plain uintptr_t, the form in which it travels
    // in wParam or lParam. From then on the number owns the payload until FreePayloads releases
    // it.
    const uintptr_t wide = app_messages::NewWideArray(u"n\u4e2d1");
    const uintptr_t text = app_messages::NewText("旧");
    const uintptr_t json = app_messages::NewJsonValue(Json::Value(5));
    NoticeRequest n;
    n.id = u"id1";
    n.title = u"标题";
    n.show = 0;
    const uintptr_t notice = app_messages::NewNotice(n);
    const uintptr_t progress = app_messages::NewProgress(3, 9);
    const uintptr_t clock = app_messages::NewText(R"({"id":"7"})");

    EXPECT_EQ(Decode(Payload::kWideArray, wide).text, "n中1");
    EXPECT_EQ(Decode(Payload::kText, text).text, "旧");
    EXPECT_EQ(Decode(Payload::kJsonValue, json).json, Json::Value(5));
    // The auto makes a copy of the notice, so dn stays valid after the temporary result of Decode
    // is gone.
    const auto dn = Decode(Payload::kNotice, notice).notice;
    EXPECT_EQ(dn.id, u"id1");
    EXPECT_EQ(dn.title, u"标题");
    EXPECT_EQ(dn.show, 0);
    const auto dp = Decode(Payload::kProgress, progress).progress;
    EXPECT_EQ(dp.current, 3);
    EXPECT_EQ(dp.total, 9);
    // Built by NewText like a plain text; only the kind given to Decode decides that it is parsed
    // as JSON.
    EXPECT_EQ(Decode(Payload::kJsonText, clock).json["id"], "7");
    EXPECT_TRUE(Decode(Payload::kText, 0).null);
    // Going through intptr_t widens the sign first, so -5 fills the whole word and reads back as
    // -5.
    EXPECT_EQ(Decode(Payload::kInteger, static_cast<uintptr_t>(intptr_t{-5})).integer, -5);

    // FreePayloads gets no kind, only the message number, so the number must be one whose table
    // row matches how the payload was made. Decode above left the payloads allocated.
    app_messages::FreePayloads(UM_GOTO_NOTE, wide, 0);
    app_messages::FreePayloads(UM_MOVE_DATA_BEGIN, text, 0);  // lParam 0: nothing to free
    app_messages::FreePayloads(UM_LOGIN_TO_MAIN, json, 0);
    // lParam is kInteger for this message, so the 1 must not be released as a pointer.
    app_messages::FreePayloads(UM_ADD_NOTICE, notice, 1);
    app_messages::FreePayloads(UM_UPDATE_PROGRESS, progress, 0);
    app_messages::FreePayloads(UM_CLOCKIN_DONE, clock, 0);
    app_messages::FreePayloads(0x1234, 1, 2);  // not ours: untouched
}

}  // namespace
