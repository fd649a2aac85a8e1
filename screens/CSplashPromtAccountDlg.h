#pragma once
// The welcome laid over everything at the first start: a greeting on a
// picture and a button that goes on to the account screen below it.
#include "ui/CButton.h"
#include "ui/CWidget.h"

class CSplashPromtAccountDlg : public CWidget {
public:
    static constexpr int kPictureImage = 50;
    static constexpr int kContinueImage = 46;
    static constexpr int kContinuePressedImage = 47;

    CSplashPromtAccountDlg();
    ~CSplashPromtAccountDlg() override;

    int Create() override;

    // Null before Create; the caller may append actions to it.
    CButton* GetContinueButton() const { return m_continue; }

private:
    CButton* m_continue = nullptr;
};
