/*
 * Steps through pages by index and leaves the sliding to an inner tab widget. The caption and
 * arrows exist from the constructor on, so the owner can fill them before Create makes them
 * children. AddPage pairs a page with a button in the hidden bar and leaves it parked; Select
 * turns an index into that button and activates it. The arrows call Select with the index before
 * or after the current one.
 */
#include "ui/CTabSelectBox.h"

namespace {

CButton* NewArrow(int width) {
    auto* arrow = new CButton;
    arrow->SetWidth(width);
    arrow->SetBackgroundMode(0);
    arrow->SetBorderStyle(0);
    return arrow;
}

}  // namespace

CTabSelectBox::CTabSelectBox()
    : m_caption(new CButton),
      m_backButton(NewArrow(kArrowWidth)),
      m_forwardButton(NewArrow(kArrowWidth)) {
    m_caption->SetHeight(kCaptionHeight);
    m_caption->SetBorderStyle(0);
    m_caption->SetBackgroundMode(0);
}

CTabSelectBox::~CTabSelectBox() {
    // Before Create they are not children yet and nobody else frees them.
    if (!IsCreated()) {
        delete m_caption;
        delete m_backButton;
        delete m_forwardButton;
    }
}

int CTabSelectBox::Create() {
    const int result = CWidget::Create();
    m_caption->SetWidth(GetWidth());
    m_caption->SetHeight(kCaptionHeight);
    m_caption->SetBorderStyle(0);
    m_caption->SetBackgroundMode(0);
    AddChild(m_caption);

    m_backButton->SetHeight(GetHeight());
    m_backButton->SetX(0);
    m_backButton->m_actions.push_back(new CActionBack(this));
    m_forwardButton->SetHeight(GetHeight());
    m_forwardButton->SetX(GetWidth() - m_forwardButton->GetWidth());
    m_forwardButton->m_actions.push_back(new CActionForward(this));
    AddChild(m_backButton);
    AddChild(m_forwardButton);

    // The page buttons are kept in a bar that is never shown.
    auto* pageBar = new CButtonBar;
    pageBar->SetVisible(false);
    AddChild(pageBar);

    // The inner tab widget keeps the default widget size: a page change
    // slides by that width.
    m_tabWidget = new CTabWidget;
    m_tabWidget->m_tabBar = pageBar;
    // AddPage depends on this: AddTab adds a page to the tab widget's parent, which is this box.
    AddChild(m_tabWidget);
    return result;
}

void CTabSelectBox::AddPage(CWidget* page) {
    if (m_tabWidget == nullptr) {
        return;
    }
    const int back = m_backButton->GetWidth();
    // A box of 200 by 60 gives a page of 160 by 40 at (20, 20). The place is set before AddTab,
    // which parks the page relative to it.
    page->SetWidth(GetWidth() - back - m_forwardButton->GetWidth());
    page->SetX(back);
    page->SetY(kCaptionHeight);
    page->SetHeight(GetHeight() - kCaptionHeight);
    auto* button = new CButton;
    m_pageButtons.push_back(button);
    m_tabWidget->AddTab(page, button);
}

void CTabSelectBox::Select(int index) {
    const int n = static_cast<int>(m_pageButtons.size());
    if (n == 0) {
        return;
    }
    if (index < 0) {
        index = m_wrap ? n - 1 : 0;
    } else if (index >= n) {
        index = m_wrap ? 0 : n - 1;
    }
    if (index == m_currentIndex) {
        return;
    }
    // Compared after wrapping: with three pages, going forward from 2 lands on 0 and slides as a
    // step back does.
    const bool direction = index < m_currentIndex;
    m_currentIndex = index;
    m_tabWidget->SetActiveTab(m_pageButtons[index], direction);
}

int CActionBack::Execute(CWidget*) {
    m_box->Select(m_box->m_currentIndex - 1);
    return 0;
}

int CActionForward::Execute(CWidget*) {
    m_box->Select(m_box->m_currentIndex + 1);
    return 0;
}
