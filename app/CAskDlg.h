#pragma once
// The question box: a translucent veil over the screen below with a panel at
// the bottom holding a title, a question, an optional note and one to three
// answer buttons. It has no result and no modal loop: each button carries
// the caller's own actions, the last of them a CActionClose of the box.
//
// Callers fill the three texts, add the box to a created parent, and only
// then add the buttons (before that the box has no bar to hold them).
#include "foundation/ZENTO_CString.h"
#include "ui/CButton.h"
#include "ui/CButtonBar.h"
#include "ui/CWidget.h"

class CAskDlg : public CWidget {
public:
    // The panel picture (askdlg_back.png).
    static constexpr int kPanelImageId = 41;
    // Answer pictures: "Да", "Нет", "Доб. новую".
    static constexpr int kYesImageId = 7;
    static constexpr int kNoImageId = 8;
    static constexpr int kNewAccountImageId = 9;
    // Where the question's and the note's labels stand on the panel and
    // how high the question's is, times the scale.
    static constexpr int kQuestionTop = 35;
    static constexpr int kQuestionHeight = 80;
    static constexpr int kNoteTop = 100;

    CAskDlg();

    // Sized to the parent: the veil, the panel, the three labels, the bar.
    int Create() override;
    // Hands the button to the bar (which lays out equal cells) and takes its
    // fill away; ignored, the button not taken, before Create.
    virtual void AddButton(CButton* button);

    CButtonBar* GetButtonBar() const { return m_buttonBar; }

    // Read only in Create.
    ZENTO_CString m_title;
    ZENTO_CString m_question;
    ZENTO_CString m_note;

protected:
    // A question that may be long is laid out to fit: its head (who asks)
    // and its body, each wrapped here inside the panel's sides, make
    // m_question, head first, on lines of their own. When they are taller
    // than the question label's room they take the room from under the
    // title down to the note, and when that is not enough the panel grows by
    // the difference, up to the screen's height, below the title (the skin's
    // picture drawn taller there). A body that still does not fit scrolls
    // under the head, which always shows whole. Set before Create; false
    // keeps the label and the panel as they are.
    bool m_fitsQuestion = false;
    ZENTO_CString m_questionHead;
    ZENTO_CString m_questionBody;
    // Where a fitted question's block may begin, below the title's band,
    // times the scale.
    static constexpr int kFittedQuestionTop = 26;
    // Pixels, times the scale, kept free of a fitted question at each side
    // of the panel: more than the widest letter.
    static constexpr int kFittedSideRoom = 8;
    // The row of the panel's picture, times the scale, that is repeated
    // where it grows: between the title and the question.
    static constexpr int kPanelSeamRow = 24;

private:
    // The height of the question's block when it must be fitted (taller
    // than its label's room), else 0.
    int FittedQuestionHeight() const;
    // The head whole at the top of the room given, the body under it in a
    // scroll view filling the rest of the room.
    void AddScrolledQuestion(int top, int height, int width, uint32_t colour);
    CButtonBar* m_buttonBar = nullptr;
};

// An answer button in the callers' common look: one skin picture for all
// three states, the caption under it in black (colour 0, the same in both
// schemes) with the default font. The actions are appended by the caller.
CButton* MakeAskButton(const ZENTO_CString& caption, int imageId);

// A box that only tells something, put up on a created parent: its texts
// and one "Да" that closes it.
CAskDlg* ShowNotice(CWidget* parent, const ZENTO_CString& title, const ZENTO_CString& question,
                    const ZENTO_CString& note = ZENTO_CString());

// Settings that could not be stored, told over the screen that asked them
// to be saved, under that screen's title.
CAskDlg* TellSettingsNotSaved(CWidget* screen, const ZENTO_CString& title);

// A yes/no question put up on a created parent.
struct YesNoBox {
    CAskDlg* box = nullptr;
    CButton* yes = nullptr;
    CButton* no = nullptr;
};

// Adds the box with its texts to the parent, then "Да" and "Нет". "Нет"
// already closes the box; "Да" has no actions, so the caller decides what
// it does and whether it closes the box.
YesNoBox AskYesNo(CWidget* parent, const ZENTO_CString& title, const ZENTO_CString& question,
                  const ZENTO_CString& note = ZENTO_CString());
