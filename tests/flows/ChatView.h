#pragma once
// What the chats of the whole-program flows show, read the same way by
// every flow fixture.
#include <string>

#include "screens/CMessageDlg.h"
#include "screens/COpenDialogs.h"
#include "ui/CRtfEdit.h"

namespace flows {

// The texts of a text view, its lines ended by "|".
inline std::u16string ShownIn(const CRtfEdit& view) {
    std::u16string all;
    for (const CRtfEdit::RtfParagraph& line : view.GetLines().paragraphs) {
        for (const CRtfEdit::CChunk* chunk : line.chunks) {
            if (chunk->GetKind() == CRtfEdit::ChunkText) {
                all += chunk->GetText().ToStdString();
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

}  // namespace flows
