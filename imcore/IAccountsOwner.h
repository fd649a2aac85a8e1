#pragma once
// What the account list needs of the window it lives in; the main window
// implements it.
class IIm;
class IObjectWaiter;

class IAccountsOwner {
public:
    // The GUI thread's waiter, through which new sessions make their events.
    virtual IObjectWaiter* GetObjectWaiter() = 0;
    // The account of session connects at start but has no saved password:
    // show the prompt that asks for it and then connects the session.
    virtual void AskPassword(IIm* session) = 0;

protected:
    ~IAccountsOwner() = default;
};
