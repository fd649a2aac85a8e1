#pragma once
// The pictures a contact row needs, hung on the contact (its screenData) by
// the contact list. One set serves every object of the same uid: the model
// hands it on when a new object replaces an old one. The sets belong to the
// contact list that made them; the contacts only point to them.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/CBmp.h"

class CContact;
class CWidget;

// Placeholder pictures scaled to a row's box: one copy per placeholder and
// box, whatever the number of rows showing it. Each row holds a share of the
// copy it shows, so the copy goes with the last of the table and its rows,
// never before, never twice.
class ScaledPlaceholders {
public:
    // Null when the placeholder has no pixels.
    std::shared_ptr<const CBmp> Get(const CBmp& placeholder, int box);
    // The placeholders may be redrawn in place: copies made so far are not
    // handed out again (rows still showing one keep it).
    void Clear() { m_copies.clear(); }
    size_t Count() const { return m_copies.size(); }

private:
    std::map<std::pair<const CBmp*, int>, std::shared_ptr<const CBmp>> m_copies;
};

struct ContactImageSet {
    ContactImageSet() = default;
    ContactImageSet(const ContactImageSet&) = delete;
    ContactImageSet& operator=(const ContactImageSet&) = delete;

    // Puts the picture into the avatar slot. A picture the set owned before
    // is freed; a placeholder (not owned) never is. The contact's own
    // picture, kept only at the size of the rows' box, names the file it was
    // read from, so that a box of another size reads that again.
    void SetAvatar(CBmp* picture, bool owned, std::u16string file = {});
    CBmp* GetAvatar() const { return m_avatars.empty() ? nullptr : m_avatars[0]; }
    // The avatar fitted to a row's box: the shared copy of a placeholder; an
    // avatar of the contact's that fits the box already, shared as it is;
    // else the row's own copy, scaled once from the file when there is one.
    // Null when there are no pixels to show.
    std::shared_ptr<const CBmp> ScaledAvatar(int box) const;
    // The rows' box changed: the contact's own picture is read again from
    // its file and scaled once to the new box. A picture scaled from the
    // copy kept for the old box would be blurred. True when it was replaced;
    // a file that cannot be read any more leaves the copy.
    bool RefitAvatar(int box);
    // Null for an index outside the tables.
    CBmp* StatusImage(int statusId) const;
    CBmp* BlogIcon(int entryId) const;

    std::vector<CBmp*> m_avatars;       // [0]: the avatar picture
    std::vector<CBmp*> m_statusImages;  // by status id; not owned
    std::vector<CBmp*> m_blogIcons;     // by status-entry id; not owned
    CBmp* m_typingImage = nullptr;
    CBmp* m_newMessageImage = nullptr;
    CWidget* m_openDialogs = nullptr;              // the open-chats page; not owned
    ScaledPlaceholders* m_placeholders = nullptr;  // the list's; not owned
    // The nickname the contact list last wrote into the contact's stored
    // details, and its count of details stored from a server by then (0:
    // none written): it writes again only when either has moved on.
    std::u16string m_recordedNickname;
    uint64_t m_recordedAt = 0;

private:
    std::shared_ptr<CBmp> m_ownedAvatar;
    std::u16string m_avatarFile;  // where the owned picture was read from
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
// The same, scaled to a box of that size.
std::unique_ptr<CBmp> LoadAvatarToBox(const std::u16string& path, int box);
