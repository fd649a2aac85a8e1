#pragma once
// One running copy of the program per program folder. The first copy holds
// a lock on a file in the folder for as long as it runs (the system drops it
// when the process ends, however it ends) and listens on a local socket in
// the abstract namespace, named by a hash of the folder so that a deep
// folder cannot exceed the socket path limit. A later copy finds the lock
// taken and asks the first, through the socket, to bring its window to the
// front. Only a peer of the same user is listened to or believed.
#include <string>
#include <thread>

namespace platform {

class ProgramInstance {
public:
    // Claims the program folder, or finds the copy that holds it.
    ProgramInstance();
    ~ProgramInstance();
    ProgramInstance(const ProgramInstance&) = delete;
    ProgramInstance& operator=(const ProgramInstance&) = delete;

    // True when no other copy runs in this folder (also when the folder
    // cannot be locked at all: nothing then stands in the way).
    bool IsFirst() const { return m_first; }
    // Asks the first copy to raise its window; true when it said it will.
    bool RaiseFirst();

    // The socket's name in the abstract namespace, without the leading null.
    static std::string SocketName(const std::string& folder);

private:
    void Listen();
    void Serve(int connection);

    bool m_first = true;
    int m_lock = -1;
    int m_listening = -1;
    int m_stop = -1;
    std::string m_name;
    std::thread m_listener;
};

}  // namespace platform
