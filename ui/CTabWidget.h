#pragma once
// Pages switched by tab buttons: pressing a tab slides the current page out
// and the tab's page in, a step per tick of the root's timer. The pages are
// children of the tab widget's parent; a page not shown is parked 10000
// pixels to the left of its place. The tab widget draws nothing; its width
// is the distance of a slide.
#include <cstdint>
#include <map>

#include "ui/CButtonBar.h"

class CTabWidget : public CWidget {
public:
    // Pixels per tick of a slide, times the animation speed.
    static constexpr int kSlideStep = 60;

    ~CTabWidget() override;

    // The button goes into the tab bar and selects the page; the page is
    // parked and added to the tab widget's parent. A null page only records
    // the button.
    void AddTab(CWidget* page, CButton* button);
    // Shows the page of the tab (no animation the first time); direction
    // false slides to the left, the new page coming from the right.
    virtual void SetActivePage(CWidget* page, bool direction);
    virtual void SetActiveTab(CButton* button, bool direction);
    virtual CWidget* GetActivePage() const { return m_currentPage; }
    // Ends a running slide with both pages at their final places.
    virtual void FinishSlide();

    bool IsSliding() const { return m_sliding; }

    CButtonBar* m_tabBar = nullptr;  // set before the first AddTab; not owned
    std::map<CButton*, CWidget*> m_pages;

private:
    static int SlideTick(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t);
    void StepSlide();
    void RepaintParent();

    CWidget* m_currentPage = nullptr;
    CWidget* m_incomingPage = nullptr;
    int32_t m_incomingStartX = 0;
    int32_t m_currentStartX = 0;
    bool m_direction = true;
    bool m_sliding = false;
};

// The action of a tab button.
class CActionSetActiveTab : public IAction {
public:
    CActionSetActiveTab(CTabWidget* tabs, CButton* button) : m_tabs(tabs), m_button(button) {}

    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 0; }

private:
    CTabWidget* m_tabs;
    CButton* m_button;
};
