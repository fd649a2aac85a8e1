#pragma once
// A protocol session without a network: it records the requests the base
// makes of it and behaves as the sessions do around SetStatus.
#include <string>
#include <vector>

#include "imcore/CImProtocol.h"
#include "imcore/ChatMessage.h"
#include "imcore/IHistoryStorage.h"

class FakeSession : public CImProtocol {
public:
    int Connect(const char16_t*) override {
        ++connects;
        connected = true;
        return 0;
    }
    int Disconnect() override {
        ++disconnects;
        CImProtocol::Disconnect();
        connected = false;
        return 0;
    }
    void SetStatus(StatusList list) override {
        CImProtocol::SetStatus(list);
        if (!list.empty() && list.front().id != ImStatusOffline && !connected) {
            Connect(nullptr);
        }
    }
    int SendMessage(ChatMessage*, const AnswerTarget*) override { return 0; }
    void AddContact(std::u16string, std::u16string, int, std::u16string,
                    const AnswerTarget*) override {}
    void SearchContacts(SearchQuery query, const AnswerTarget* target) override {
        searches.push_back(query);
        lastTarget = target;
    }
    void DeleteContact(std::u16string, const AnswerTarget*) override {}

    int connects = 0;
    int disconnects = 0;
    std::vector<SearchQuery> searches;
    const AnswerTarget* lastTarget = nullptr;
};

// The history store as far as the protocol base uses it.
class FakeHistory : public IHistoryStorage {
public:
    std::vector<LoginRecord> GetLogins() override {
        ++reads;
        return logins;
    }
    int AddLogin(LoginRecord&) override { return 0; }
    void UpdateLogin(LoginRecord& record) override { updates.push_back(record); }
    std::unique_ptr<std::vector<HistoryMsgRecord>> GetMessages(int, std::u16string) override {
        return nullptr;
    }
    std::vector<int64_t> GetMessageKeys(int, std::u16string) override { return {}; }
    std::vector<HistoryMsgRecord> GetMessagesBetween(int, std::u16string, int64_t,
                                                     int64_t) override {
        return {};
    }
    std::vector<HistoryMsgRecord> GetNewestMessages(int, std::u16string, size_t, size_t) override {
        return {};
    }
    void AddMessage(HistoryMsgRecord) override {}
    void DeleteMessages(int, std::u16string) override {}
    void DeleteLogin(int) override {}
    std::unique_ptr<ContactInfoRecord> GetContactInfo(int, std::u16string) override {
        return nullptr;
    }
    void SaveContactInfo(ContactInfoRecord&, int) override {}
    void DeleteContactInfo(int, std::u16string) override {}
    std::vector<std::u16string> GetTemplates() override { return {}; }
    void AddTemplate(std::u16string) override {}
    void DeleteTemplate(std::u16string) override {}
    std::vector<ContactInfoRecord> GetAllContactInfo() override { return {}; }
    void Commit() override {}

    std::vector<LoginRecord> logins;
    std::vector<LoginRecord> updates;
    int reads = 0;
};
