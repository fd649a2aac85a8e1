#pragma once
// The screens that the main window, its menus and its status bar open but
// that live in the screens library above this one: the account manager, the
// account screen and the four option screens. The program installs the
// real maker at start; without one, plain stand-ins are made.
class CWidget;
class IAction;

class IScreenFactory {
public:
    enum OptionScreen : int {
        kGeneralOptions = 0,
        kInterfaceOptions = 1,
        kCntListOptions = 2,
        kNotifyOptions = 3,
    };

    virtual ~IScreenFactory() = default;
    // The account manager; the first-run form opens the account screen of a
    // new account under the welcome screen.
    virtual CWidget* MakeAccountManager(bool firstRun) = 0;
    // The account screen of a stored account.
    virtual CWidget* MakeAccountScreen(int accountId) = 0;
    // The options menu's entry: on the next loop turn the screen replaces
    // the menu (deleted) in the container with the slide.
    virtual IAction* MakeOptionAction(OptionScreen which, CWidget* menu, CWidget* container) = 0;
};

// Not owned; null brings the stand-ins back.
void SetScreenFactory(IScreenFactory* factory);
// The installed maker, or the stand-ins' one.
IScreenFactory& GetScreenFactory();
