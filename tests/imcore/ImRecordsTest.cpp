/*
 * Pins down the values that freshly made records start with, the titles looked up by status id,
 * and the copying and comparing of settings and contact details. Each test builds its records on
 * the stack and needs neither a session nor a store.
 */
#include <gtest/gtest.h>

#include "imcore/ChatMessage.h"
#include "imcore/ImRecords.h"
#include "imcore/NewMailRecord.h"

// The records are declared without initialisers, so the values checked must come from the types
// themselves. A member without a default would hold an indeterminate value here.
TEST(ImRecords, FreshRecordsHoldTheirDefinedValues) {
    LoginRecord login;
    EXPECT_EQ(login.protocol, -1);
    EXPECT_EQ(login.id, 0);
    EXPECT_TRUE(login.fAutoConnect);
    EXPECT_TRUE(login.LastStatus.empty());
    // Left unset in the original record; they reach the database as they are.
    EXPECT_FALSE(login.fShowPassword);
    EXPECT_FALSE(login.fSavePassword);

    ChatMessage message;
    EXPECT_EQ(message.peer, nullptr);
    EXPECT_EQ(message.time, 0u);
    // The flags are joined with or, so a single one set fails the check, without telling which.
    EXPECT_FALSE(message.fAuthRequest || message.fTyping || message.fSystem || message.fOffline ||
                 message.fWakeup || message.fRtf || message.fSms || message.fSmsMark);
    EXPECT_TRUE(message.from.empty() && message.to.empty() && message.text.empty() &&
                message.rtf.empty() && message.extra.empty());

    ContactInfoRecord info;
    EXPECT_EQ(info.account_id, 0);
    EXPECT_EQ(info.group_id, 0);
    EXPECT_EQ(info.dwInfoStatus, 0u);
    EXPECT_EQ(info.dwAvatarStatus, 0u);
    EXPECT_TRUE(info.uid.empty() && info.email.empty() && info.nickname.empty());

    NewMailRecord notice;
    EXPECT_EQ(notice.reserved, 0);
    EXPECT_EQ(notice.leadingValue, 0u);
    EXPECT_FALSE(notice.reservedFlag);
    EXPECT_TRUE(notice.noSubject);
    // The braces give eight zero bytes to compare with, so the whole array must be zeroed.
    EXPECT_EQ(notice.letterId, (std::array<uint8_t, 8>{}));

    SearchQuery query;
    for (const std::u16string& field : query.fields) {
        EXPECT_TRUE(field.empty());
    }

    HistoryMsgRecord history;
    EXPECT_EQ(history.account, 0);
    EXPECT_EQ(history.flags, 0);
    EXPECT_EQ(history.time, 0u);
    EXPECT_EQ(history.type, 0);

    StatusEntry entry;
    EXPECT_EQ(entry.id, ImStatusOffline);
    EXPECT_TRUE(entry.text.empty());
}

TEST(ImRecords, FreshSettingsAreThoseOfANewSettingsRow) {
    SettingsRecord settings;
    EXPECT_TRUE(settings.fSaveHistory);
    EXPECT_TRUE(settings.fUseAlpha);
    EXPECT_EQ(settings.ColorScheme, 0xFF195CACu);
    EXPECT_EQ(settings.AnimationK, 3);
    EXPECT_FALSE(settings.fCollapseGroup);
    EXPECT_EQ(settings.SoundVolumeOfflineStatus, 3);
    EXPECT_EQ(settings.ProxyPort, 80);
    EXPECT_TRUE(settings.ProxyAddress.empty() && settings.ProxyUser.empty() &&
                settings.ProxyPassword.empty());
    EXPECT_FALSE(settings.fShowOnlineOnly);

    SettingsRecord copy = settings;
    // The change makes copy differ from settings, so the comparison below passes only if the
    // assignment carries ProxyUser over.
    copy.ProxyUser = u"user";
    settings = copy;
    EXPECT_EQ(settings, copy);
}

TEST(ImRecords, StatusTitlesByIdAndNoneOutsideTheTable) {
    EXPECT_EQ(GetStatusTitle(ImStatusConnecting), u"Подключение");
    EXPECT_EQ(GetStatusTitle(ImStatusNotAuthorized), u"Не авторизованный");
    EXPECT_EQ(GetStatusTitle(ImStatusOffline), u"Отключен");
    EXPECT_EQ(GetStatusTitle(ImStatusOnline), u"В сети");
    // Tries an id below zero and the count itself; both must give an empty title instead of a read
    // outside the table.
    EXPECT_TRUE(GetStatusTitle(-1).empty());
    EXPECT_TRUE(GetStatusTitle(kImStatusCount).empty());
}

TEST(ImRecords, ContactDetailsCopyMemberByMember) {
    ContactInfoRecord info;
    info.account_id = 4;
    info.uid = u"a@b.ru";
    info.group_id = 7;
    info.email = u"x@y.ru";
    info.dwAvatarStatus = 0x01D9000000000000ull;
    ContactInfoRecord copy = info;
    EXPECT_EQ(copy, info);
    // Fails if the copy shared its text with info, or if the comparison left status_desc out.
    copy.status_desc = u"d";
    EXPECT_NE(copy, info);
}
