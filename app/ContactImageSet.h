#pragma once
// The pictures a contact row needs, hung on the contact (its screenData) by
// the contact list. One set serves every object of the same uid: the model
// hands it on when a new object replaces an old one. The sets belong to the
// contact list that made them; the contacts only point to them.
#include <memory>
#include <vector>

#include "ui/CBmp.h"

class CContact;
class CWidget;

struct ContactImageSet {
    ContactImageSet() = default;
    ContactImageSet(const ContactImageSet&) = delete;
    ContactImageSet& operator=(const ContactImageSet&) = delete;

    // Puts the picture into the avatar slot. A picture the set owned before
    // is freed; a placeholder (not owned) never is.
    void SetAvatar(CBmp* picture, bool owned);
    CBmp* GetAvatar() const { return m_avatars.empty() ? nullptr : m_avatars[0]; }
    // Null for an index outside the tables.
    CBmp* StatusImage(int statusId) const;
    CBmp* BlogIcon(int entryId) const;

    std::vector<CBmp*> m_avatars;       // [0]: the avatar picture
    std::vector<CBmp*> m_statusImages;  // by status id; not owned
    std::vector<CBmp*> m_blogIcons;     // by status-entry id; not owned
    CBmp* m_typingImage = nullptr;
    CBmp* m_newMessageImage = nullptr;
    CWidget* m_openDialogs = nullptr;  // the open-chats page; not owned

private:
    std::unique_ptr<CBmp> m_ownedAvatar;
};

// The contact's set, or null (a hidden contact has none). The caller holds
// the contact's lock.
ContactImageSet* ImageSetOf(CContact* contact);

// The avatar box of the rows: 30 × scale for small avatars (AvatarSize 1),
// else 45 × scale.
int AvatarBoxSize(int avatarSize, int scale);
// Makes target a copy of source that fits a square box with the aspect kept
// (the longer side fills it). False, leaving target alone, when source has
// no pixels.
bool ScaleToBox(CBmp& target, const CBmp& source, int box);
// ScaleToBox with the box of the AvatarSize setting and the screen's scale.
bool ScaleAvatarToSetting(CBmp& target, const CBmp& source);
// A new picture from an avatar file, scaled to the setting's box; null when
// the file is missing or cannot be decoded.
std::unique_ptr<CBmp> LoadScaledAvatar(const std::u16string& path);
