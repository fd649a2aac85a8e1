#pragma once
// The small count badge on a tab button (the number of unread chats, say):
// a skin picture with a number on it, shown only while it has a caption.
// A number wider than the picture widens the badge, towards its left: its
// right edge stays where its owner put it, and the number stays on it.
#include "foundation/ZENTO_CString.h"
#include "ui/CImageWidget.h"
#include "ui/CLableWidget.h"

class CShieldWidget : public CWidget {
public:
    // The badge picture of the skin.
    static constexpr int kImageId = 20;
    // Room kept beside a caption, times the scale: the label's place from
    // the badge's left edge, and as much after it.
    static constexpr int kCaptionRoom = 2;

    CShieldWidget();

    // The picture and the label over it.
    int Create() override;
    // The Caption attribute: the number in white; an empty caption hides the
    // badge. The owner repaints.
    virtual void SetCaption(ZENTO_CString caption);
    virtual ZENTO_CString GetCaption() const { return m_caption; }
    // A widened picture is drawn again from the scheme's skin.
    void ApplyColorScheme(const ColorSchemeRecord* scheme) override;

    CLableWidget* GetLabel() const { return m_label; }

private:
    // As wide as the caption and its room need, never narrower than the
    // picture.
    void FitCaption();
    // The picture at the badge's width, grown in its middle.
    void ShowPicture();

    ZENTO_CString m_caption;
    CImageWidget* m_picture = nullptr;
    CLableWidget* m_label = nullptr;
};
