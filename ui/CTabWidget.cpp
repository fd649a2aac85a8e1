/*
 * Keeps pages parked beside the one shown and moves between two of them in timer steps. AddTab
 * parks a page and gives its button an action that calls SetActiveTab, which shows the first page
 * at once and later starts slides. The timer then drives StepSlide until FinishSlide settles both
 * pages and drops the timer. During a slide m_currentPage is still the page going out.
 */
#include "ui/CTabWidget.h"

#include "foundation/IObjectWaiter.h"

CTabWidget::~CTabWidget() {
    // The timer was given a raw pointer to this object, so it must not outlive it.
    if (IObjectWaiter* waiter = GetObjectWaiter()) {
        waiter->RemoveTimer(this, 1);
    }
}

void CTabWidget::AddTab(CWidget* page, CButton* button) {
    if (m_tabBar != nullptr) {
        m_tabBar->AddButton(button);
    }
    m_pages[button] = page;
    if (page != nullptr) {
        page->SetX(page->GetX() + kParkedX);
        if (CWidget* parent = GetParent()) {
            parent->AddChild(page);
        }
    }
    button->m_actions.push_back(new CActionSetActiveTab(this, button));
}

void CTabWidget::SetActivePage(CWidget* page, bool direction) {
    for (const auto& [button, shown] : m_pages) {
        if (shown == page) {
            SetActiveTab(button, direction);
            return;
        }
    }
}

void CTabWidget::SetActiveTab(CButton* button, bool direction) {
    auto it = m_pages.find(button);
    CWidget* page = it != m_pages.end() ? it->second : nullptr;
    // A tab without a page has nothing to show. During a slide the page
    // on its way out is no longer the one shown: its tab slides it back.
    if (page == nullptr || (page == m_currentPage && !m_sliding) ||
        (m_sliding && page == m_incomingPage)) {
        if (m_tabBar != nullptr) {
            m_tabBar->SelectButton(button);
        }
        return;
    }
    // Ending the running slide first makes its incoming page current and parks the other, so the
    // starts saved below are resting places.
    if (m_sliding) {
        FinishSlide();
    }
    if (m_tabBar != nullptr) {
        m_tabBar->SelectButton(button);
    }
    if (m_currentPage == nullptr) {
        m_currentPage = page;
        page->SetX(page->GetX() - kParkedX);
        RepaintParent();
        return;
    }
    m_incomingPage = page;
    m_direction = direction;
    m_incomingStartX = page->GetX();
    m_currentStartX = m_currentPage->GetX();
    const int d = direction ? -1 : 1;
    page->SetX(m_currentPage->GetX() + GetWidth() * d);
    m_sliding = true;
    if (IObjectWaiter* waiter = GetObjectWaiter()) {
        waiter->AddTimer(1, this, &CTabWidget::SlideTick, 0);
    }
    RepaintParent();
}

int CTabWidget::SlideTick(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
    static_cast<CTabWidget*>(object)->StepSlide();
    return 0;
}

void CTabWidget::StepSlide() {
    if (!m_sliding) {
        return;
    }
    const int d = m_direction ? -1 : 1;
    int progress = GetWidth();
    if (m_currentPage != nullptr && m_incomingPage != nullptr) {
        const int step = kSlideStep * GetAnimationSpeed() * d;
        m_currentPage->SetX(m_currentPage->GetX() - step);
        m_incomingPage->SetX(m_incomingPage->GetX() - step);
        // With width 240, speed 1 and a page at 0 sliding left, x goes -60, -120, -180, -240: the
        // fourth tick ends the slide.
        progress = -m_currentPage->GetX() * d;
    }
    if (progress >= GetWidth()) {
        FinishSlide();
    }
    RepaintParent();
}

void CTabWidget::FinishSlide() {
    if (!m_sliding) {
        return;
    }
    m_sliding = false;
    if (m_currentPage != nullptr) {
        // Both places come from the saved starts, not from the steps, so an overshoot of the last
        // step leaves no drift.
        m_currentPage->SetX(m_currentStartX + kParkedX);
    }
    if (m_incomingPage != nullptr) {
        m_incomingPage->SetX(m_incomingStartX - kParkedX);
    }
    m_currentPage = m_incomingPage;
    m_incomingPage = nullptr;
    if (IObjectWaiter* waiter = GetObjectWaiter()) {
        waiter->RemoveTimer(this, 1);
    }
}

void CTabWidget::RepaintParent() {
    if (CWidget* parent = GetParent()) {
        parent->Invalidate(nullptr);
    } else {
        Invalidate(nullptr);
    }
}

int CActionSetActiveTab::Execute(CWidget*) {
    // A pressed tab slides the pages to the left, whatever the order of the tabs.
    m_tabs->SetActiveTab(m_button, false);
    return 0;
}
