#pragma once
// The small count badge on a tab button (the number of unread chats, say):
// a skin picture with a number on it, shown only while it has a caption.
#include "foundation/ZENTO_CString.h"
#include "ui/CLableWidget.h"

class CShieldWidget : public CWidget {
public:
    // The badge picture of the skin.
    static constexpr int kImageId = 20;

    CShieldWidget();

    // The picture and the label over it.
    int Create() override;
    // The Caption attribute: the number in white; an empty caption hides the
    // badge. The owner repaints.
    virtual void SetCaption(ZENTO_CString caption);
    virtual ZENTO_CString GetCaption() const { return m_caption; }

    CLableWidget* GetLabel() const { return m_label; }

private:
    ZENTO_CString m_caption;
    CLableWidget* m_label = nullptr;
};
