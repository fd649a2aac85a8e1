#include "screens/CHistoryDlg.h"

#include <memory>
#include <string>
#include <vector>

#include "app/CContactWidget.h"
#include "imcore/CContact.h"
#include "imcore/IIm.h"
#include "imcore/storage/CHistoryStorage.h"
#include "screens/CHistoryWidget.h"
#include "ui/CButton.h"
#include "ui/CWidgetActions.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"

namespace {

constexpr int kBackgroundColour = 5;
constexpr uint32_t kCloseTextColour = 0x00FFFFFF;

}  // namespace

CHistoryDlg::CHistoryDlg(CContact* contact) : m_contact(contact) {
    SetBackgroundMode(2);
    SetCornerRadius(2);
    SetClickable(true);
}

int CHistoryDlg::Create() {
    const int s = GetScale();
    SetBackgroundColor(ColorSchemeOf(this).colors[kBackgroundColour]);
    if (CWidget* parent = GetParent()) {
        SetWidth(parent->GetWidth());
        SetHeight(parent->GetHeight());
    }
    const int width = GetWidth();

    auto* header = new CContactWidget;
    header->SetContact(m_contact);
    header->SetShowAvatar(true);
    header->SetWidth(width);
    header->SetHeight(50 * s);
    header->SetY(0);
    AddChild(header);

    m_history = new CHistoryWidget;
    m_history->SetY(header->GetHeight());
    m_history->SetWidth(width);
    m_history->SetHeight(GetHeight() - header->GetHeight() - 35 * s);
    AddChild(m_history);

    std::unique_ptr<std::vector<HistoryMsgRecord>> stored;
    {
        ZENTO_CAutoCriticalSection guard(&m_contact->lock);
        if (m_contact->owner != nullptr) {
            stored = CHistoryStorage::GetInstance()->GetMessages(m_contact->owner->GetAccountId(),
                                                                 m_contact->uid);
        }
    }
    if (stored != nullptr) {
        for (const HistoryMsgRecord& record : *stored) {
            m_history->AppendMessage(&record);
        }
    }
    AddCloseButton();
    return CWidget::Create();
}

void CHistoryDlg::AddCloseButton() {
    const int s = GetScale();
    auto* close = new CButton;
    close->SetX(GetWidth() / 2 - 50 * s);
    close->SetY(GetHeight() - 30 * s);
    close->SetWidth(100 * s);
    close->SetHeight(25 * s);
    close->SetText(u"Закрыть", kCloseTextColour, nullptr);
    if (CWidget* parent = GetParent()) {
        close->m_actions.push_back(new CActionShowPhis(parent, true));
        close->m_actions.push_back(new CActionClose(this, parent, nullptr, true));
    } else {
        close->m_actions.push_back(new CActionClose(this));
    }
    AddChild(close);
}
