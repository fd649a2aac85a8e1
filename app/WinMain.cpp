#include "app/WinMain.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "app/CMainWin.h"
#include "app/CStoreOpener.h"
#include "imcore/storage/CHistoryStorage.h"
#include "ovtp/OvtpProtocolFactory.h"
#include "platform/MessageBox.h"
#include "platform/ProgramInstance.h"

void OnOutOfMemory() {
    static std::atomic<bool> shown{false};
    if (shown.exchange(true)) {
        throw std::bad_alloc();
    }
    platform::MessageBox(nullptr,
                         u"Недостаточно памяти. Закройте ненужный программы и "
                         u"перезапустите велотак.",
                         u"Фатальная ошибка", platform::MB_ICONERROR);
    // Nothing more is run: unwinding would ask for memory again.
    std::_Exit(1);
}

int WinMain(platform::HINSTANCE, platform::HINSTANCE, const char16_t*, int showCommand) {
    std::set_new_handler(&OnOutOfMemory);
    platform::ProgramInstance instance;
    if (!instance.IsFirst()) {
        instance.RaiseFirst();
        return 0;
    }
    // The store is the longest step before the splash: it is made while the
    // rest of the start (the window object, then the window) is.
    CStoreOpener store;
    // The sessions' factories and the history store the IM core hands out,
    // before the main window loads the accounts.
    RegisterOvtpProtocolFactory();
    CHistoryStorage::InstallProvider();
    CMainWin mainWin;
    const int created = mainWin.Create();
    // The window, which closes the store as it goes, may not go before the
    // store is made.
    store.Wait();
    // Without a window the loop would wait for input that can never come.
    if (created != 0) {
        return 1;
    }
    // The messages shown are stored on the store's own thread, before the
    // first of them can come.
    mainWin.UseStoreWriter();
    mainWin.Show(showCommand);
    return mainWin.Run();
}
