/*
 * Fills a picker with one picture button per known smile and links each to the chat it was opened
 * from. A tap runs two actions, one that inserts the smile and one that closes the picker. The
 * chat pointer is borrowed, so the chat must outlive the picker and its buttons.
 */
#include "screens/CSmileDlg.h"

#include "imcore/SmileCodes.h"
#include "screens/CMessageDlg.h"
#include "screens/PickerFrame.h"
#include "ui/CButton.h"
#include "ui/CListWidget.h"
#include "ui/CRtfEdit.h"
#include "ui/CWidgetActions.h"
#include "ui/LoadImageResources.h"
#include "ui/ScreenInfo.h"

int CSmileDlg::CActionAddText::Execute(CWidget*) {
    CRtfEdit* input = m_chat->GetInput();
    if (input == nullptr) {
        return 0;
    }
    // The same id gives both the picture shown and the tag that stands for it as text.
    input->InsertImage(GetSmileImage(m_smileId), ZENTO_CString(FormatSmileTag(m_smileId)));
    return 0;
}

CSmileDlg::CSmileDlg(CMessageDlg* chat) : m_chat(chat) {
    SetBackgroundMode(2);
    SetClickable(true);
}

int CSmileDlg::Create() {
    const PickerFrame frame = BuildPickerFrame(this, u"Смайлики");
    const int s = GetScale();
    // Whole 30 * s cells that fit once 15 * s is set aside: a width of 320 with s = 1 gives 305 /
    // 30 = 10 columns.
    frame.list->m_columns = (GetWidth() - 15 * s) / (30 * s);
    for (int32_t id : GetSmileIdList()) {
        CBmp* picture = GetSmileImage(id);
        auto* item = new CButton;
        item->SetWidth(30 * s);
        item->SetHeight(30 * s);
        item->SetBackgroundMode(0);
        item->m_normalImage = picture;
        item->m_pressedImage = picture;
        item->m_currentImage = picture;
        item->m_imageAlignment = kAlignCenter;
        item->m_actions.push_back(new CActionAddText(m_chat, id));
        item->m_actions.push_back(new CActionClose(this));
        frame.list->AddItem(item, true, true);
    }
    FinishPickerFrame(this, frame);
    return CWidget::Create();
}

int CActionShowSmile::Execute(CWidget*) {
    m_chat->HidePhis();
    m_chat->AddChild(new CSmileDlg(m_chat));
    return 0;
}
