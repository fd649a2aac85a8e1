// The session's life: construction, the start and end of connections, and
// sign-on with its one retry.
#include "icq/session/CICQConnectionThread.h"

#include <string>

#include "icq/session/IcqStatusMap.h"
#include "platform/Config.h"

namespace {

// Refusals that another attempt cannot change: unknown UIN, wrong password,
// too many attempts.
bool RefusalIsFinal(std::uint16_t code) {
    return code == 4 || code == 5 || code == 24;
}

bool WrongCredentials(std::uint16_t code) {
    return code == 4 || code == 5;
}

ZENTO_CString WideFromAnsi(const std::string& text) {
    return ZENTO_CString(text.c_str());
}

}  // namespace

CICQConnectionThread::CICQConnectionThread(EngineClock* clock)
    : ICQLib(clock),
      m_commandWake(platform::CreateEvent(nullptr, platform::FALSE, platform::FALSE, nullptr)) {
    SetConnectionOwner(GetStopEvent());
    authErrorCode = 0;
}

CICQConnectionThread::~CICQConnectionThread() {
    // Whatever Stop's limit, the thread must be gone before its object.
    StopAndWaitForThread();
    // The connection thread is gone: this thread drives the engine to its end.
    AdoptConnectionThread();
    // What the server has by now leaves the database before the program goes.
    m_waitingRows.Drain();
    m_signingOn = false;
    connected = false;
    DeleteQueuedCommands();
    CloseSession();
    delete contactList;
    contactList = nullptr;
    if (m_commandWake != nullptr) {
        platform::CloseHandle(m_commandWake);
    }
}

void CICQConnectionThread::WaitUntilStopped() {
    StopAndWaitForThread();
    m_signingOn = false;
    connected = false;
}

int CICQConnectionThread::Connect(const char16_t* host) {
    // A sign-on that a stop the user asked for cuts short is not waited out.
    const bool stopping = StopBegun();
    if (m_signingOn && !stopping) {
        return -1;
    }
    SetNotifyWindow(0, nullptr, 0, 0);
    ZENTO_CString server;
    if (host != nullptr) {
        server = host;
    } else {
        std::vector<platform::HostPort> servers = platform::IcqLoginServers();
        server = WideFromAnsi(servers.empty() ? std::string() : servers.front().host);
    }
    SetServer(server, ProxySettings());
    SetLogin(ZENTO_CString(GetLogin()), ZENTO_CString(GetPassword()));
    LoadWaiting();
    // Asked before the look below: the thread reads it under the lock that
    // IsRunning takes, so either it runs again or it is gone by then.
    if (m_runOver) {
        m_runAgain = true;
    }
    // Signing on from this moment, not only once the thread has run: the
    // screens that look now must not see the session idle. While a stop
    // runs, the sign-on waits for its end, on the same thread.
    if (stopping && RunAfterStop()) {
        connectionStage = ImStageConnecting;
    } else if (!IsRunning()) {
        m_runAgain = false;
        connectionStage = ImStageConnecting;
        Start();
    } else if (m_runAgain) {
        connectionStage = ImStageConnecting;
    }
    return 0;
}

int CICQConnectionThread::Disconnect() {
    connected = false;
    Stop();
    ReportConnection(false, ImDisconnectByUser, ImStageIdle);
    return 0;
}

void CICQConnectionThread::SetStatus(StatusList list) {
    if (list.empty()) {
        return;
    }
    CImProtocol::SetStatus(list);
    const std::int32_t id = list.front().id;
    if (id == ImStatusOffline) {
        // A sign-on under way is ended too: the user asked for offline.
        if (connected || IsRunning()) {
            GoOffline();
        }
        return;
    }
    const std::uint32_t flags = IcqFlagsFromImStatus(id);
    m_chosenFlags = flags;
    if (!connected) {
        Connect(nullptr);
        return;
    }
    QueueStatusChange(flags, list.front().text);
}

void CICQConnectionThread::GoOffline() {
    m_offlineChosen = true;
    connected = false;
    BeginStop();
    ReportConnection(false, ImDisconnectByUser, ImStageIdle);
}

void CICQConnectionThread::QueueStatusChange(std::uint32_t flags, const std::u16string& text) {
    auto command = MakeCommand(kCommandStatusMessage);
    command->sixStrings.integer1 = static_cast<std::int32_t>(flags);
    command->sixStrings.string4 = ZENTO_CString(text);
    QueueMessage(command.release());
}

void CICQConnectionThread::SetOptions(std::uint32_t flags) {
    if (flags & 8) {
        authOnly = 1;
    }
}

int CICQConnectionThread::Stop() {
    int stopped = ZENTO_CIMConnectionThread::Stop();
    if (stopped) {
        m_signingOn = false;
    }
    connected = false;
    return stopped;
}

int CICQConnectionThread::Initialize() {
    // Each connection runs on a thread of its own, which drives the engine alone.
    AdoptConnectionThread();
    m_runOver = false;
    // A run again on the same thread: what the last connection left
    // unsettled is carried as a thread's end carries it.
    KeepUnsettledForNextConnection();
    m_serverSignedOff = false;
    m_linkLost = false;
    m_looping = false;
    m_stopReading = false;
    m_offlineChosen = false;
    DropTypingNotices(false);
    m_probeId = 0;
    m_fetchedBatch = 0;
    awayMessages = {"Away", "Busy", "Not available", "Do not disturb", "Free for chat"};
    ICQLib::uin = ZENTO_CIMConnectionThread::GetLogin().ToMultiByte(0);
    ICQLib::password = ZENTO_CIMConnectionThread::GetPassword().ToMultiByte(0);
    loginServers.clear();
    for (const platform::HostPort& server : platform::IcqLoginServers()) {
        loginServers.push_back(WideFromAnsi(server.host + ":" + std::to_string(server.port)));
    }
    // What was queued for an earlier connection and not sent: chat
    // messages go out on this one; anything else has been answered.
    DropQueuedCommands();
    {
        ZENTO_CAutoCriticalSection guard(&sendQueue.lock);
        m_takingCommands = true;
    }
    return 1;
}

bool CICQConnectionThread::RunAgain() {
    return m_runAgain.exchange(false) && !ZENTO_CIMConnectionThread::StopRequested();
}

void CICQConnectionThread::ReportRunOver(int reason) {
    m_runOver = true;
    ReportConnection(false, reason, ImStageIdle);
}

void CICQConnectionThread::OnThreadExit() {
    m_releasableBatch = 0;
    {
        ZENTO_CAutoCriticalSection guard(&sendQueue.lock);
        m_takingCommands = false;
    }
    KeepUnsettledForNextConnection();
    DropQueuedCommands();
}

int CICQConnectionThread::ConnectToServer() {
    int up = 0;
    for (int attempt = 0; attempt < 2 && !up; ++attempt) {
        if (ZENTO_CIMConnectionThread::StopRequested()) {
            return 0;
        }
        connectionStage = ImStageConnecting;
        if (m_chosenFlags >= 0) {
            ChooseStatus(static_cast<std::uint32_t>(m_chosenFlags));
        }
        m_signingOn = true;
        ProxySettings direct;
        std::uint32_t firstServer = 0;
        up = SignOn(&direct, &firstServer);
        m_signingOn = false;
        if (!up && RefusalIsFinal(authErrorCode)) {
            break;
        }
    }
    if (!up) {
        if (!ZENTO_CIMConnectionThread::StopRequested()) {
            std::uint16_t code = authErrorCode;
            if (WrongCredentials(code)) {
                ReportLoginRejected(ZENTO_CString(std::to_string(code).c_str()).ToStdString());
            }
            ReportRunOver(WrongCredentials(code) ? ImDisconnectLoginRejected : ImDisconnectNone);
        }
        return 0;
    }
    authErrorCode = 0;
    // Connected before the screens hear of the sign-on: a "Да" or an edit
    // they put up then and the user answers at once must find the session
    // connected, not be told there is no connection.
    connected = true;
    // A choice made while signing on, or a status text chosen before, goes
    // out as soon as the loop runs: the set-up announces the status alone.
    const std::int64_t chosen = m_chosenFlags;
    StatusList status = GetStatus();
    const std::u16string text = status.empty() ? std::u16string() : status.front().text;
    if (chosen >= 0 &&
        (static_cast<std::uint32_t>(chosen) != SetupStatusFlags() || !text.empty())) {
        QueueStatusChange(static_cast<std::uint32_t>(chosen), text);
    }
    ReportLoginAccepted();
    if (authOnly) {
        return 1;
    }
    MergeRoster();
    connectionStage = ImStageListReceived;
    // Screens read the stage when they hear of the list: one that heard the
    // merge's event before the stage above would show "connecting" until
    // some later event.
    SignalEvent(ImEventContactListChanged);
    return 1;
}

int CICQConnectionThread::OnConnectResult(int result) {
    if (result != 1) {
        connected = false;
        return 0;
    }
    connected = true;
    if (!authOnly) {
        // A failure leaves them on the server for the next sign-on; so does
        // a connection that ends before the screens have stored them.
        FetchOfflineMessages();
    }
    return 1;
}
