#include "app/CSplashPicture.h"

#include <system_error>
#include <utility>

#include "ui/CTextFont.h"

CSplashPicture::CSplashPicture(std::u16string path) : m_path(std::move(path)) {
    try {
        m_thread = std::thread([this] {
            m_picture = Load(m_path);
            // The version line's font, made once for the process.
            GetDefaultFont();
        });
        m_started = true;
    } catch (const std::system_error&) {
        // No thread to spare: the picture is decoded when asked for.
    }
}

CSplashPicture::~CSplashPicture() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

std::unique_ptr<CBmp> CSplashPicture::Take(const std::u16string& path) {
    if (m_thread.joinable()) {
        m_thread.join();
    }
    const bool decoded = m_started && path == m_path;
    m_started = false;
    return decoded ? std::move(m_picture) : Load(path);
}

std::unique_ptr<CBmp> CSplashPicture::Load(const std::u16string& path) {
    auto picture = std::make_unique<CBmp>();
    if (picture->LoadFile(path, false) != 0) {
        return nullptr;
    }
    return picture;
}
