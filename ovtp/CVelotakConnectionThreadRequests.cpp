// The session's searches, user-information answers and status changes of
// other users, handed to CVelotakUserInfo with the session's counter, send
// queue and contact making.
#include "ovtp/COvtpMessage.h"
#include "ovtp/CVelotakConnectionThread.h"
#include "ovtp/CVelotakSessionOps.h"
#include "ovtp/CVelotakUserInfo.h"

void CVelotakConnectionThread::UserInfoDeleter::operator()(CVelotakUserInfo* side) const {
    delete side;
}

void CVelotakConnectionThread::InstallUserInfo() {
    CVelotakSessionOps& ops = *ops_;
    userInfo_.reset(new CVelotakUserInfo(
        *this, [&ops] { return ops.TakeRequestSequence(); },
        [this](std::unique_ptr<COvtpMessage> packet) { QueueMessage(packet.release()); },
        [&ops](const std::u16string& uid) -> CContact* {
            // The server tells the presence of a contact whose deletion it
            // has not read yet: that makes no stranger of the contact.
            return ops.IsDeletionWaiting(uid) ? nullptr : ops.CreateNotInListContact(uid);
        }));
    CVelotakUserInfo* side = userInfo_.get();
    ops.onUserInfo = [side](COvtpMessage& packet) { side->OnUserInfo(packet); };
    ops.onStatusChange = [side](COvtpMessage& packet) { side->OnUserStatus(packet.body); };
}

CVelotakUserInfo& CVelotakConnectionThread::UserInfo() {
    Ops();
    return *userInfo_;
}

void CVelotakConnectionThread::SearchContacts(SearchQuery query, const AnswerTarget* target) {
    UserInfo().SearchContacts(query, target);
}
