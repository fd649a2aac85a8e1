/*
 * Picks one of three fixed file names from the MIME type and writes the image there, replacing the
 * earlier one.
 */
#include "icq/session/RegistrationImage.h"

#include "foundation/FileUtils.h"
#include "icq/session/CICQConnectionThread.h"
#include "platform/SafeFiles.h"

std::u16string RegistrationImageName(const std::string& mimeType) {
    // Only the choice depends on the server's text, which never becomes part of the path;
    // "image/png" gives register.pic.
    if (mimeType.find("jpeg") != std::string::npos) {
        return u"register.jpg";
    }
    if (mimeType.find("gif") != std::string::npos) {
        return u"register.gif";
    }
    return u"register.pic";
}

std::u16string RegistrationImagePath(const std::string& mimeType) {
    return GetModuleDirectory() + u"data\\" + RegistrationImageName(mimeType);
}

void CICQConnectionThread::SaveRegistrationImage(const OscarBytes* image, std::string mimeType) {
    // Without an image an earlier file stays as it is.
    if (image == nullptr) {
        return;
    }
    // The server picks the bytes: they never go through a link at that name.
    platform::ReplaceFileWhole(RegistrationImagePath(mimeType), image->data(), image->size());
}
