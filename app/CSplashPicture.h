#pragma once
// The splash picture decoded on a thread of its own from the very start, so
// that the decoding (and the making of the version line's font) overlaps the making of the window
// instead of following it on the way to the first frame. Which picture the splash shows is known
// only once the stored colour scheme is read: the thread decodes the one a
// fresh start shows, and any other is decoded when asked for, as before.
#include <memory>
#include <string>
#include <thread>

#include "ui/CBmp.h"

class CSplashPicture {
public:
    // Starts decoding the picture at path; nothing else may touch the
    // decoded picture until Take.
    explicit CSplashPicture(std::u16string path);
    ~CSplashPicture();
    CSplashPicture(const CSplashPicture&) = delete;
    CSplashPicture& operator=(const CSplashPicture&) = delete;

    // The picture at path, or nullptr when it cannot be read. Decoded on
    // this thread when another path was asked for or the decoding could not
    // start; the picture decoded beside the window is handed over only once.
    std::unique_ptr<CBmp> Take(const std::u16string& path);

    // The picture at path decoded here and now, or nullptr.
    static std::unique_ptr<CBmp> Load(const std::u16string& path);

private:
    std::u16string m_path;
    std::unique_ptr<CBmp> m_picture;
    std::thread m_thread;
    bool m_started = false;
};
