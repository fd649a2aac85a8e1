#pragma once
// The settings store and the splash's pictures made on a thread of their
// own while the window is being made. Making the store opens the database
// file and checks it whole, a time that grows with the history; the splash
// needs of it only the colour scheme, then a picture to decode and a line
// to render. All of it is waited for just before the splash instead of
// being done after the window, on the way to the first frame.
#include <memory>
#include <thread>

#include "app/CSplashPictures.h"

class CSplashPreparer {
public:
    // Starts; nothing else may use the storage or render text until Wait.
    CSplashPreparer();
    ~CSplashPreparer();
    CSplashPreparer(const CSplashPreparer&) = delete;
    CSplashPreparer& operator=(const CSplashPreparer&) = delete;

    // Returns once the store is made, with the splash's pictures (null when
    // they could not be made). Had making the store failed, it is made again,
    // on this thread, when first asked for, as it would have been.
    std::unique_ptr<CSplashPictures> Wait();

private:
    std::unique_ptr<CSplashPictures> m_pictures;
    std::thread m_thread;
};
