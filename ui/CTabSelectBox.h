#pragma once
// A compact chooser of one value out of a few: a caption strip on top, a
// back and a forward arrow at the sides and, between them, one page at a
// time, slid in by an inner tab widget. The owner reads the chosen index.
#include <vector>

#include "ui/CTabWidget.h"

class CTabSelectBox : public CWidget {
public:
    // The strip and the arrows are fixed pixel sizes, not scaled.
    static constexpr int kCaptionHeight = 20;
    static constexpr int kArrowWidth = 20;

    CTabSelectBox();
    ~CTabSelectBox() override;

    // Places the caption and the arrows and makes the inner tab widget.
    int Create() override;
    // Puts the page between the arrows under the caption; after Create.
    void AddPage(CWidget* page);
    // Chooses a page by index; past either end wraps around or stops.
    void Select(int index);

    // Given their texts and images by the owner; children once created.
    CButton* m_caption;
    CTabWidget* m_tabWidget = nullptr;
    CButton* m_backButton;
    CButton* m_forwardButton;
    bool m_wrap = true;
    int m_currentIndex = -1;
    std::vector<CButton*> m_pageButtons;
};

class CActionBack : public IAction {
public:
    explicit CActionBack(CTabSelectBox* box) : m_box(box) {}
    int Execute(CWidget*) override;
    int IsDeferred() override { return 0; }

private:
    CTabSelectBox* m_box;
};

class CActionForward : public IAction {
public:
    explicit CActionForward(CTabSelectBox* box) : m_box(box) {}
    int Execute(CWidget*) override;
    int IsDeferred() override { return 0; }

private:
    CTabSelectBox* m_box;
};
