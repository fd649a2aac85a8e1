#pragma once
// The row of one contact: avatar, status picture, nickname, status line and
// microblog lines. It follows its contact by itself through the contact's
// event, and, being a button, runs its action list when tapped.
#include <memory>
#include <string>
#include <vector>

#include "imcore/CContactRef.h"
#include "ui/CBmp.h"
#include "ui/CButton.h"
#include "ui/CImageWidget.h"
#include "ui/CLableWidget.h"
#include "ui/CTextFont.h"

class CContact;
class IObjectWaiter;
struct ContactImageSet;
struct SettingsRecord;

class CContactWidget : public CButton {
public:
    // Microblog texts are cut to this many characters before measuring.
    static constexpr size_t kMaxBlogChars = 200;

    CContactWidget();
    ~CContactWidget() override;

    int Create() override;
    void Draw(CMemDC& dc) override;
    void ApplyColorScheme(const ColorSchemeRecord* scheme) override;
    // Shows the contact as it is now and repaints the row.
    virtual void Refresh();
    // Whether the row, built when it was made, is built as it would be for
    // its contact now: with these settings' avatar and microblog lines, and
    // a line for each of the contact's microblog texts it has room for.
    // Refresh shows the rest.
    bool IsBuiltFor(const SettingsRecord& settings);
    // Refresh, unless the row shows its contact as it is already: a list of
    // a hundred strangers is looked over with every one who writes.
    void RefreshIfChanged();

    // Set before the row is added to the tree; held while the row lives.
    void SetContact(CContact* contact) { m_contact = contact; }
    CContact* GetContact() const { return m_contact; }
    // The chat header and the archive show the avatar whatever the setting;
    // set before the row is added to the tree.
    void SetShowAvatar(bool show) { m_showAvatar = show; }
    // Where the status line must end, left of a button that the maker puts
    // on the row (the chat header's menu button); the row's own width when
    // not set. Set before the row is added to the tree.
    void SetTextEnd(int x) { m_textEnd = x; }

    // The font every row shares, made on first use.
    static CTextFont& RowFont();
    // The title of a status id with the status text after " : ".
    static std::u16string StatusLine(int statusId, const std::u16string& statusText);
    // The text cut to kMaxBlogChars, then shortened with "..." until it fits
    // room pixels (or nothing but "..." is left).
    static std::u16string FitBlogText(const std::u16string& text, int room, CTextFont& font);
    // The text as it is when it fits room pixels; else as many of its first
    // characters as fit with "…" after them (trailing blanks dropped), or
    // "…" alone when nothing more fits.
    static std::u16string FitStatusText(const std::u16string& text, int room, CTextFont& font);

    // --- for the list and for tests ---
    int GetAvatarBox() const { return m_avatarBox; }
    bool ShowsAvatar() const { return m_showAvatar; }
    CImageWidget* GetStatusImage() const { return m_statusImage; }
    CLableWidget* GetNameLabel() const { return m_nameLabel; }
    CLableWidget* GetStatusLabel() const { return m_statusLabel; }
    const std::vector<CLableWidget*>& GetBlogLabels() const { return m_blogLabels; }
    const CBmp* GetScaledAvatar() const { return m_scaledAvatar.get(); }

private:
    static int OnContactSignal(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t);
    void Build(ContactImageSet& images);
    void AddBlogLines(ContactImageSet& images, int sx, int tx);
    // The microblog entries that get a line, by index: those with a text,
    // as far as the row has room. The caller holds the contact's lock.
    std::vector<size_t> ShownBlogEntries() const;
    void ShowStatusImage(CBmp* image);
    void RefreshAvatar(ContactImageSet& images);
    CLableWidget* AddLabel(int x, int y);
    // What Refresh shows of the contact, to tell whether it changed. The
    // caller holds the contact's lock.
    struct Look {
        const ContactImageSet* images = nullptr;
        bool unread = false;
        bool typing = false;
        int statusId = 0;
        bool phone = false;
        std::u16string name;
        std::u16string statusText;
        std::vector<std::u16string> blog;
        const CBmp* avatar = nullptr;
        int width = 0;
        int textEnd = 0;
        uint32_t nameColour = 0;
        uint32_t statusColour = 0;
        bool operator==(const Look&) const = default;
    };
    Look LookNow() const;
    static void Recolour(CLableWidget* label, uint32_t colour);
    uint32_t SchemeExtra(int index) const;

    CContactRef m_contact;
    IObjectWaiter* m_waiter = nullptr;  // the one subscribed to
    CImageWidget* m_statusImage = nullptr;
    bool m_showAvatar = true;
    bool m_showBlog = true;
    int m_avatarBox = 0;
    int m_textEnd = 0;  // 0: the row's width
    CBmp* m_shownAvatar = nullptr;
    // Shared with other rows when it is a placeholder's.
    std::shared_ptr<const CBmp> m_scaledAvatar;
    std::vector<CLableWidget*> m_blogLabels;
    // Whether Create built the row's parts, and the entry ids the microblog
    // lines were built for.
    bool m_built = false;
    std::vector<int> m_blogIds;
    // As the last Refresh showed it.
    Look m_look;
    CLableWidget* m_nameLabel = nullptr;
    CLableWidget* m_statusLabel = nullptr;
};
