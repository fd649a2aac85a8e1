#pragma once
// The settings store made on a thread of its own while the window is being
// made. Making it opens the database file and checks it whole, a time that
// grows with the history, while the splash needs of it only the colour
// scheme: the store is waited for just before the splash instead of being
// made after the window, on the way to the first frame.
#include <thread>

class CStoreOpener {
public:
    // Starts making the store; nothing else may use the storage until Wait.
    CStoreOpener();
    ~CStoreOpener();
    CStoreOpener(const CStoreOpener&) = delete;
    CStoreOpener& operator=(const CStoreOpener&) = delete;

    // Returns once the store is made. Had making it failed, it is made
    // again, on this thread, when first asked for, as it would have been.
    void Wait();

private:
    std::thread m_thread;
};
