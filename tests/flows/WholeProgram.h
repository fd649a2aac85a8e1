#pragma once
// What every whole-program flow fixture shares: the program's pieces put
// in place as main() does, and what its chats show.
#include <string>

#include "app/COpenDialogsPage.h"
#include "app/IScreenFactory.h"
#include "icq/session/IcqProtocolFactory.h"
#include "imcore/ProtocolFactory.h"
#include "ovtp/OvtpProtocolFactory.h"
#include "screens/CMessageDlg.h"
#include "screens/COpenDialogs.h"
#include "screens/CScreenFactory.h"
#include "screens/ChatScreens.h"
#include "tests/support/OvtpLoopbackSession.h"
#include "ui/CRtfEdit.h"

namespace flows {

// The screens and protocols main() installs, and the OVTP client in place of
// the window fixture's fake session.
inline void InstallProgramPieces() {
    InstallScreenFactory();
    InstallChatScreens();
    RegisterIcqProtocolFactory();
    RegisterOvtpProtocolFactory();
}

// Leaves the next test the fixture's own pieces and no redirect.
inline void RemoveProgramPieces() {
    SetScreenFactory(nullptr);
    SetOpenDialogsFactory(nullptr);
    SetProtocolFactory(kProtocolIcq, nullptr);
    testsupport::ClearRedirect();
}

// The texts of a text view, its lines ended by "|".
inline std::u16string ShownIn(const CRtfEdit& view) {
    std::u16string all;
    for (const CRtfEdit::RtfParagraph& line : view.GetLines().paragraphs) {
        for (const CRtfEdit::CChunk* chunk : line.chunks) {
            if (chunk->GetKind() == CRtfEdit::ChunkText) {
                all += view.GetChunkText(chunk).ToStdString();
            }
        }
        all += u"|";
    }
    return all;
}

// The texts of the chat's history view, in order.
inline std::u16string Shown(CMessageDlg* chat) {
    return ShownIn(*chat->GetHistory());
}

inline bool Shows(CMessageDlg* chat, const std::u16string& text) {
    return chat != nullptr && Shown(chat).find(text) != std::u16string::npos;
}

// The open chat with this contact, or null.
inline CMessageDlg* ChatIn(COpenDialogs& dialogs, const std::u16string& uid) {
    for (CMessageDlg* chat : dialogs.GetChats()) {
        if (chat->ReadPeer().uid == uid) {
            return chat;
        }
    }
    return nullptr;
}

// Whether "Диалоги" has this contact's row: a chat, or a stranger's
// conversation whose chat is not built yet.
inline bool HasConversationIn(COpenDialogs& dialogs, const std::u16string& uid) {
    for (size_t i = 0; i < dialogs.GetChatCount(); ++i) {
        const CMessageDlg* chat = dialogs.GetChatAt(i);
        const CUnbuiltChat* unbuilt = dialogs.GetUnbuiltAt(i);
        if ((chat != nullptr ? chat->ReadPeer() : unbuilt->ReadPeer()).uid == uid) {
            return true;
        }
    }
    return false;
}

}  // namespace flows
