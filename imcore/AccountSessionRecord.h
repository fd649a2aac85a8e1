#pragma once
// What the account list tells its listeners of each session it makes.
#include <string>

class IIm;

struct AccountSessionRecord {
    bool fAutoConnect = false;
    // The session was given a password (a saved one at start, or the one
    // entered when the account was added).
    bool passwordKnown = false;
    IIm* session = nullptr;  // owned by the account list
    std::u16string login;
    std::u16string password;
};

// Told of every session the account list makes, on the GUI thread.
class IAccountListener {
public:
    virtual void OnAccountSession(const AccountSessionRecord& record) = 0;

protected:
    ~IAccountListener() = default;
};
