/*
 * Lists the stored templates as buttons in a picker laid over a chat. Each button carries three
 * actions in this order: append its text to the chat's input, show the chat's phis, close the
 * picker. The chat is borrowed and must outlive the picker.
 */
#include "screens/CTemplateDlg.h"

#include "imcore/storage/CHistoryStorage.h"
#include "screens/CMessageDlg.h"
#include "screens/PickerFrame.h"
#include "ui/CButton.h"
#include "ui/CListWidget.h"
#include "ui/CRtfEdit.h"
#include "ui/CWidgetActions.h"
#include "ui/ScreenInfo.h"

namespace {

constexpr uint32_t kItemTextColour = 0x00FFFFFF;

}  // namespace

int CTemplateDlg::CActionAddText::Execute(CWidget*) {
    CRtfEdit* input = m_chat->GetInput();
    if (input == nullptr) {
        return 0;
    }
    // The whole text is read, extended and set again, so the template lands at the end wherever
    // the caret was.
    ZENTO_CString text = input->GetText();
    text += ZENTO_CString(m_text);
    input->SetText(text);
    input->ScrollToEnd();
    return 0;
}

CTemplateDlg::CTemplateDlg(CMessageDlg* chat) : m_chat(chat) {
    SetBackgroundMode(2);
    SetClickable(true);
}

int CTemplateDlg::Create() {
    const PickerFrame frame = BuildPickerFrame(this, u"Шаблоны");
    const int width = GetWidth();
    const int height = 25 * GetScale();
    for (const std::u16string& text : CHistoryStorage::GetInstance()->GetTemplates()) {
        auto* item = new CButton;
        item->SetWidth(width);
        item->SetHeight(height);
        item->SetText(ZENTO_CString(text), kItemTextColour, nullptr);
        // The action takes its own copy of the text, so it does not depend on the list being
        // walked.
        item->m_actions.push_back(new CActionAddText(m_chat, text));
        item->m_actions.push_back(new CActionShowPhis(m_chat, true));
        item->m_actions.push_back(new CActionClose(this));
        frame.list->AddItem(item, true, true);
    }
    FinishPickerFrame(this, frame);
    return CWidget::Create();
}

int CActionShowTemplate::Execute(CWidget*) {
    // Done before the picker is added, so the phis is already hidden when the picker appears.
    m_chat->HidePhis();
    m_chat->AddChild(new CTemplateDlg(m_chat));
    return 0;
}
