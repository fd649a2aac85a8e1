/*
 * Holds a contact's pictures for the screens and fits avatars into a square box. An avatar is
 * either owned, with the file it came from, or borrowed, as a placeholder is; that decides whether
 * it can be loaded again at another size or is scaled through the shared cache. The loading paths
 * end in ScaleToBox, which keeps the proportions.
 */
#include "app/ContactImageSet.h"

#include <algorithm>
#include <cstring>

#include "foundation/FileUtils.h"
#include "imcore/CContact.h"
#include "imcore/storage/CSettingStorage.h"
#include "ui/ScreenInfo.h"

namespace {

int LongerSide(const CBmp& picture) {
    return std::max(picture.GetWidth(), picture.GetHeight());
}

CBmp* At(const std::vector<CBmp*>& table, int index) {
    // The sign is checked before the cast, which would turn -1 into a huge index.
    if (index < 0 || static_cast<size_t>(index) >= table.size()) {
        return nullptr;
    }
    return table[static_cast<size_t>(index)];
}

}  // namespace

void ContactImageSet::SetAvatar(CBmp* picture, bool owned, std::u16string file) {
    if (m_avatars.empty()) {
        m_avatars.push_back(nullptr);
    }
    m_avatars[0] = picture;
    if (owned) {
        // Ownership is shared because ScaledAvatar may have given the old picture out; it lives on
        // until its last user lets go. A picture that is not owned must be kept alive by the
        // caller.
        m_ownedAvatar.reset(picture);
        m_avatarFile = std::move(file);
    } else {
        m_ownedAvatar.reset();
        m_avatarFile.clear();
    }
}

bool ContactImageSet::RefitAvatar(int box) {
    const CBmp* avatar = GetAvatar();
    if (m_ownedAvatar == nullptr || m_avatarFile.empty() || avatar == nullptr ||
        LongerSide(*avatar) == box) {
        return false;
    }
    // Loaded before anything is replaced, so a file that has gone or cannot be read leaves the
    // present avatar in place.
    std::unique_ptr<CBmp> picture = LoadAvatarToBox(m_avatarFile, box);
    if (picture == nullptr) {
        return false;
    }
    SetAvatar(picture.release(), true, m_avatarFile);
    return true;
}

std::shared_ptr<const CBmp> ScaledPlaceholders::Get(const CBmp& placeholder, int box) {
    // Copies are found by the placeholder's address and the box, so a placeholder must keep its
    // address and pixels while they are in use. The lookup makes an empty entry, which is removed
    // again if scaling fails.
    std::shared_ptr<const CBmp>& copy = m_copies[{&placeholder, box}];
    if (copy == nullptr) {
        auto scaled = std::make_shared<CBmp>();
        if (!ScaleToBox(*scaled, placeholder, box)) {
            m_copies.erase({&placeholder, box});
            return nullptr;
        }
        copy = std::move(scaled);
    }
    return copy;
}

std::shared_ptr<const CBmp> ContactImageSet::ScaledAvatar(int box) const {
    const CBmp* avatar = GetAvatar();
    if (avatar == nullptr) {
        return nullptr;
    }
    if (m_ownedAvatar == nullptr && m_placeholders != nullptr) {
        return m_placeholders->Get(*avatar, box);
    }
    // Scaling a plain picture of the box's size again would give the same
    // pixels.
    if (m_ownedAvatar != nullptr && !avatar->HasAlpha() && !avatar->HasColourKey() &&
        LongerSide(*avatar) == box) {
        return m_ownedAvatar;
    }
    // A row of another box (a chat's header made before the box changed)
    // scales the file once rather than the copy kept for the rows.
    if (m_ownedAvatar != nullptr && !m_avatarFile.empty() && LongerSide(*avatar) != box) {
        // If the file cannot be loaded, the picture in memory is scaled instead.
        if (std::unique_ptr<CBmp> fitted = LoadAvatarToBox(m_avatarFile, box)) {
            return std::shared_ptr<const CBmp>(std::move(fitted));
        }
    }
    auto scaled = std::make_shared<CBmp>();
    if (!ScaleToBox(*scaled, *avatar, box)) {
        return nullptr;
    }
    return scaled;
}

CBmp* ContactImageSet::StatusImage(int statusId) const {
    return At(m_statusImages, statusId);
}

CBmp* ContactImageSet::BlogIcon(int entryId) const {
    return At(m_blogIcons, entryId);
}

ContactImageSet* ImageSetOf(CContact* contact) {
    return contact != nullptr ? static_cast<ContactImageSet*>(contact->screenData) : nullptr;
}

int AvatarBoxSize(int avatarSize, int scale) {
    // Size 1 gives 30 and any other value 45, so at scale 2 the boxes are 60 and 90.
    return (avatarSize == 1 ? 30 : 45) * scale;
}

bool ScaleToBox(CBmp& target, const CBmp& source, int box) {
    const int width = source.GetWidth();
    const int height = source.GetHeight();
    if (width <= 0 || height <= 0 || box <= 0 || source.GetBuffer() == nullptr) {
        return false;
    }
    const int longer = std::max(width, height);
    BitmapFormat format = source.GetFormat();
    // The longer side becomes the box and the other follows, rounded down: 200 by 100 in a box of
    // 45 gives 45 by 22. A 1000 by 10 strip would come to height 0, hence the least of 1. Small
    // pictures are enlarged by the same rule.
    format.width = std::max(1, box * width / longer);
    format.height = std::max(1, box * height / longer);
    // The source's stride belongs to its own width and must not be carried over to the new one.
    format.stride = 0;
    if (target.Create(format) != 0 || target.GetBuffer() == nullptr) {
        return false;
    }
    // Pixels a keyed source leaves out stay defined.
    std::memset(target.GetBuffer(), 0, target.GetBufferSize());
    source.DrawScaled(target, 0, 0, format.width, format.height);
    return true;
}

bool ScaleAvatarToSetting(CBmp& target, const CBmp& source) {
    const SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
    return ScaleToBox(target, source, AvatarBoxSize(settings.AvatarSize, GetScale()));
}

std::unique_ptr<CBmp> LoadScaledAvatar(const std::u16string& path) {
    const SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
    return LoadAvatarToBox(path, AvatarBoxSize(settings.AvatarSize, GetScale()));
}

std::unique_ptr<CBmp> LoadAvatarToBox(const std::u16string& path, int box) {
    if (path.empty() || !FileExists(path)) {
        return nullptr;
    }
    CBmp picture;
    // Zero means success here, as with Create. The full-size picture is a local and is freed on
    // return, so just the scaled copy stays in memory.
    if (picture.LoadFile(path, false) != 0) {
        return nullptr;
    }
    auto scaled = std::make_unique<CBmp>();
    if (!ScaleToBox(*scaled, picture, box)) {
        return nullptr;
    }
    return scaled;
}
