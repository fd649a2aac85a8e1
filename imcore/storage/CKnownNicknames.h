#pragma once
// The nicknames the store knows a contact's stored details hold: written by
// it, or read there. A stranger the contact list forgot and who writes again
// then costs the screens no read of his details, a read that looks at the
// file afresh each time the writer has committed meanwhile. Bounded: past
// kCapacity contacts the one noted longest ago is let go, and the next
// record of his nickname reads again.
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

class CKnownNicknames {
public:
    static constexpr size_t kCapacity = 4096;

    // Whether the contact's details are known to hold this nickname.
    bool Holds(int account, const std::u16string& uid, const std::u16string& nickname);
    // The details hold the nickname now.
    void Note(int account, const std::u16string& uid, const std::u16string& nickname);
    // The contact has no stored details now.
    void Forget(int account, const std::u16string& uid);
    size_t Size();

private:
    using Entry = std::pair<std::u16string, std::u16string>;  // key, nickname
    static std::u16string Key(int account, const std::u16string& uid);

    std::mutex m_lock;         // the screens' and the writer's thread both note
    std::list<Entry> m_order;  // noted longest ago first
    // Keyed by the key its entry holds: each is stored once.
    std::unordered_map<std::u16string_view, std::list<Entry>::iterator> m_known;
};
