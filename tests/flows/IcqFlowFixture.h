#pragma once
// The ICQ account of the main window against the fake OSCAR server that
// keeps the account's list: signing on, the boxes, the chat menus, and what
// reached the server.
#include <cstdio>
#include <string>
#include <vector>

#include "app/CAskDlg.h"
#include "tests/flows/NetworkFlowFixture.h"

namespace flows {

inline constexpr char kStranger[] = "300003";

class IcqFlows : public NetworkFlowTest {
protected:
    void SetUp() override {
        NetworkFlowTest::SetUp();
        m_oscar->UpdateScenario([](oscar::Scenario& s) {
            s.keepLists = true;
            s.directory[kStranger].nickname = "Дима";
            s.directory[kStranger].authRequired = true;
            s.directory[kIcqBuddy].nickname = "Катя";
        });
    }

    void SignOn(StatusList status = {}) {
        const int id = StoreIcqAccount(true);
        if (!status.empty()) {
            std::vector<LoginRecord> logins = CHistoryStorage::GetInstance()->GetLogins();
            for (LoginRecord& row : logins) {
                if (row.id == id) {
                    row.LastStatus = status;
                    CHistoryStorage::GetInstance()->UpdateLogin(row);
                }
            }
        }
        Start();
        ASSERT_TRUE(TurnUntil([&] {
            return ShownStatus(kProtocolIcq) != ImStatusOffline && RowOnline(Widen(kIcqBuddy));
        }));
    }

    // The topmost box in sight: the authorisation box steps aside while its
    // answer goes.
    CAskDlg* Box() {
        CAskDlg* top = nullptr;
        Find<CAskDlg>([&](CAskDlg& box) {
            if (box.IsVisible()) {
                top = &box;
            }
            return false;
        });
        return top;
    }

    // The listed buddy's chat from the list, its menu, "Дополнительно", then
    // the entry.
    void ChooseInBuddysMoreMenu(const std::u16string& entry) {
        CMessageDlg* chat = OpenChatFromList(Widen(kIcqBuddy));
        ASSERT_NE(chat, nullptr);
        ChooseInMoreMenu(chat, entry);
    }

    // The list items the server holds for the account, as "uin:nickname".
    std::vector<std::string> ServerBuddies() {
        std::vector<std::string> held;
        if (auto list = m_oscar->ListOf(kIcqUin)) {
            for (const auto& b : list->buddies) {
                held.push_back(b.uin + ":" + b.nickname +
                               (b.awaitingAuthorization ? " (ждёт)" : ""));
            }
        }
        return held;
    }

    // What a wait that ran out saw of the server: the SNACs the program
    // wrote from the fromSnac-th on, and what became of each link.
    std::string Links(std::size_t fromSnac) {
        std::string told = "the session wrote meanwhile:";
        const auto snacs = m_oscar->Snacs();
        for (std::size_t i = fromSnac; i < snacs.size(); ++i) {
            char snac[32];
            std::snprintf(snac, sizeof snac, " %x/%x", snacs[i].family, snacs[i].subtype);
            told += snac;
        }
        told += "; ";
        for (const auto& link : m_oscar->Connections()) {
            told += "link " + std::to_string(link.id) + (link.ready ? " ready" : "") +
                    (link.closed ? " closed: " + link.closeReason : "") + "; ";
        }
        return told;
    }

    // Client SNACs of one family and subtype on the service connection.
    std::vector<oscar::RecordedSnac> Sent(uint16_t family, uint16_t subtype) {
        return m_oscar->SnacsOf(family, subtype);
    }
};

// (0x13,0x18), (0x13,0x14) and (0x13,0x1A) data: length byte, UIN, then
// the flag for an answer, the reason with its length, two zero bytes.
inline oscar::Bytes AuthData(const std::string& uin, const std::string& reason, int flag = -1) {
    oscar::Writer w;
    w.ByteString(uin);
    if (flag >= 0) {
        w.U8(uint8_t(flag));
    }
    w.U16(uint16_t(reason.size())).Raw(reason).U16(0);
    return w.bytes();
}

}  // namespace flows
