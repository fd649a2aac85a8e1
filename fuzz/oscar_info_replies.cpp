// The replies that the information service, the icon service and the list
// send to the engine's own requests, on arbitrary bytes: the input is cut
// into SNACs (a 16-bit length, a flags word, the data) that the waits of
// each reader take in turn.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "icq/oscar/ICQLib.h"
#include "platform/LateNettle.h"

namespace {

class ScriptedEngine : public ICQLib {
public:
    explicit ScriptedEngine(const std::deque<SNACData>& replies) : m_replies(replies) {
        uin = "111111";
    }

    int SendSnac(std::uint16_t, std::uint16_t, std::uint32_t* requestIdOut, const OscarBytes*,
                 std::uint32_t) override {
        if (requestIdOut != nullptr) {
            *requestIdOut = 7;
        }
        return OscarResult::Ok;
    }

    int WaitSnac(SNACData* expected, std::uint32_t, ZENTO_CVector<SNACData>*,
                 std::uint32_t*) override {
        if (m_replies.empty() || expected == nullptr) {
            return OscarResult::TimedOut;
        }
        expected->flags = m_replies.front().flags;
        expected->data = m_replies.front().data;
        m_replies.pop_front();
        return OscarResult::Ok;
    }

private:
    std::deque<SNACData> m_replies;
};

std::deque<SNACData> Cut(const uint8_t* data, size_t size) {
    std::deque<SNACData> replies;
    size_t at = 0;
    while (size - at >= 4 && replies.size() < 16) {
        size_t length = static_cast<size_t>(data[at] << 8 | data[at + 1]);
        SNACData snac;
        snac.flags = static_cast<std::uint16_t>(data[at + 2] << 8 | data[at + 3]);
        at += 4;
        length = length < size - at ? length : size - at;
        snac.data = OscarBytes(data + at, data + at + length);
        at += length;
        replies.push_back(std::move(snac));
    }
    return replies;
}

}  // namespace

// The program loads the digest library for each digest it makes, which is
// seldom; the own icon makes one for every input here, and loading the
// library for each took most of the run: one hold keeps it loaded.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::NettleLibrary().Hold();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::deque<SNACData> replies = Cut(data, size);
    {
        ScriptedEngine engine(replies);
        ICQUserDetails details;
        engine.ReadDirectoryInfoReply(&details, 7);
    }
    {
        ScriptedEngine engine(replies);
        ICQUserDetails details;
        engine.ReadFullInfoReplies(&details, 7);
        engine.SaveOwnDetails(&details);
    }
    {
        ScriptedEngine engine(replies);
        ICQShortUserInfo info;
        engine.ReadShortInfoReply(&info, 7);
        ZENTO_CVector<ICQShortUserInfo> results;
        engine.ReadSearchResults(&results, 7);
    }
    {
        ScriptedEngine engine(replies);
        OscarBytes hash(16, 0);
        OscarBytes image;
        engine.RequestIcon("123456", 1, hash, 1, &image);
        OscarBytes own(64, 1);
        engine.SetOwnIcon(&own);
    }
    return 0;
}
