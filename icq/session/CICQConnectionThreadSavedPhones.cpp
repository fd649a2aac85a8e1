// Phones the user saved for a listed contact and was not told done. Each save
// is stored before it goes (a kWaitingPhones row), the first of a run of
// unanswered saves with what the list held then; the rows go once the
// server has answered the newest save, or the user has been told what
// became of it. A close, a kill, a stop or a lost link keeps them: after the
// next sign-on the newest save is written when the server's list still holds
// what the run was made over, or an older save of the run (the server may
// have done it before the link died); when it holds the newest already it
// is done; else the list changed elsewhere and the save is not written.
#include <algorithm>

#include "icq/session/CICQConnectionThread.h"
#include "icq/session/SmsPhoneList.h"
#include "imcore/CCntList.h"

namespace {

std::string Ansi(const std::u16string& text) {
    ZENTO_CString copy(text);
    return copy.ToMultiByte(0);
}

// The phone text as the server's item keeps it.
std::u16string AsKept(const std::u16string& phones) {
    return PhoneTextStoredFor(ZENTO_CString(phones));
}

}  // namespace

void CICQConnectionThread::KeepSavedPhones(CICQCommand& store, const std::u16string& listed) {
    {
        // A connection that takes no command answers the save as not sent:
        // nothing is kept of it.
        ZENTO_CAutoCriticalSection guard(&sendQueue.lock);
        if (!m_takingCommands) {
            return;
        }
    }
    const std::u16string uid = store.user.string1.ToStdString();
    const std::u16string phones = store.user.string4.ToStdString();
    auto row = [&](std::u16string value, std::int32_t flags) {
        WaitingRecord record;
        record.account = GetAccountId();
        record.kind = kWaitingPhones;
        record.uid = uid;
        record.phones = std::move(value);
        record.flags = flags;
        return StoreWaiting(std::move(record));
    };
    // The rows are written outside the lock: the connection thread must not
    // wait for the disk. Only this thread begins a run; the connection
    // thread may end one meanwhile, and then this save begins a new one.
    bool running = false;
    {
        std::lock_guard<std::mutex> guard(m_carryLock);
        running = FindSavedPhones(uid) != m_savedPhones.end();
    }
    std::int64_t overRow = running ? 0 : row(listed, kWaitingSavedOver);
    const std::int64_t saveRow = row(phones, 0);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_carryLock);
            auto run = FindSavedPhones(uid);
            if (run == m_savedPhones.end() && !running) {
                SavedPhones first;
                first.uid = uid;
                first.over = listed;
                first.overRow = overRow;
                m_savedPhones.push_back(std::move(first));
                run = std::prev(m_savedPhones.end());
            }
            if (run != m_savedPhones.end()) {
                store.m_phonesSave = ++m_lastPhonesSave;
                run->saves.push_back({phones, saveRow, store.m_phonesSave});
                run->writing = true;
                run->answerSequence = store.answerSequence;
                return;
            }
        }
        running = false;
        overRow = row(listed, kWaitingSavedOver);
    }
}

void CICQConnectionThread::RestoreSavedPhones(const std::vector<WaitingRecord>& records) {
    std::lock_guard<std::mutex> guard(m_carryLock);
    for (const WaitingRecord& record : records) {
        auto run = FindSavedPhones(record.uid);
        if (run == m_savedPhones.end()) {
            m_savedPhones.push_back({});
            run = std::prev(m_savedPhones.end());
            run->uid = record.uid;
        }
        if ((record.flags & kWaitingSavedOver) != 0) {
            run->over = record.phones;
            run->overRow = record.id;
        } else {
            run->saves.push_back({record.phones, record.id, ++m_lastPhonesSave});
        }
    }
    // A kill between the first save's two rows leaves one without the other.
    std::erase_if(m_savedPhones, [&](const SavedPhones& run) {
        if (run.overRow != 0 && !run.saves.empty()) {
            return false;
        }
        ForgetSavedPhonesRows(run);
        return true;
    });
}

std::vector<CICQConnectionThread::SavedPhones>::iterator CICQConnectionThread::FindSavedPhones(
    const std::u16string& uid) {
    return std::find_if(m_savedPhones.begin(), m_savedPhones.end(),
                        [&](const SavedPhones& run) { return run.uid == uid; });
}

void CICQConnectionThread::ForgetSavedPhonesRows(const SavedPhones& run) {
    ForgetWaiting(run.overRow);
    for (const SavedPhones::Save& save : run.saves) {
        ForgetWaiting(save.row);
    }
}

bool CICQConnectionThread::EndSavedPhones(std::uint64_t save) {
    if (save == 0) {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_carryLock);
    auto run = std::find_if(m_savedPhones.begin(), m_savedPhones.end(), [&](const SavedPhones& r) {
        return !r.saves.empty() && r.saves.back().id == save;
    });
    // An older save of a run: the newest decides.
    if (run == m_savedPhones.end()) {
        return false;
    }
    ForgetSavedPhonesRows(*run);
    m_savedPhones.erase(run);
    return true;
}

bool CICQConnectionThread::AwaitSignOnForSavedPhones(std::uint64_t save) {
    if (save == 0) {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_carryLock);
    for (SavedPhones& run : m_savedPhones) {
        if (!run.saves.empty() && run.saves.back().id == save) {
            run.writing = false;
            return true;
        }
    }
    return false;
}

void CICQConnectionThread::TellPhonesOutcome(const std::u16string& uid, std::uint32_t sequence,
                                             std::uintptr_t parameter) {
    if (sequence != 0 && CompleteAnswer(sequence, parameter)) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_carryLock);
        m_phonesOutcomes.push_back({uid, parameter});
    }
    SignalEvent(ImEventContactListChanged);
}

std::vector<PhonesOutcome> CICQConnectionThread::TakePhonesOutcomes() {
    std::vector<PhonesOutcome> outcomes;
    std::lock_guard<std::mutex> guard(m_carryLock);
    outcomes.swap(m_phonesOutcomes);
    return outcomes;
}

void CICQConnectionThread::CheckSavedPhones() {
    std::vector<SavedPhones> waiting;
    std::vector<UnsettledEdit> unsettled;
    {
        std::lock_guard<std::mutex> guard(m_carryLock);
        for (const SavedPhones& run : m_savedPhones) {
            if (!run.writing) {
                waiting.push_back(run);
            }
        }
        // The run's unsettled saves are answered here, by what it comes to.
        auto ofWaiting = [&](const UnsettledEdit& edit) {
            return edit.kind == kCommandStorePhones &&
                   std::any_of(waiting.begin(), waiting.end(),
                               [&](const SavedPhones& run) { return run.uid == edit.uid; });
        };
        std::copy_if(m_unsettledEdits.begin(), m_unsettledEdits.end(),
                     std::back_inserter(unsettled), ofWaiting);
        std::erase_if(m_unsettledEdits, ofWaiting);
    }
    for (SavedPhones& run : waiting) {
        for (const UnsettledEdit& edit : unsettled) {
            // An older save, which the newest replaces: told so already.
            if (edit.uid == run.uid && edit.answerSequence != run.answerSequence) {
                CompleteAnswer(edit.answerSequence, kEditNotDone);
            }
        }
        CheckSavedPhonesRun(run);
    }
}

void CICQConnectionThread::CheckSavedPhonesRun(const SavedPhones& run) {
    const SavedPhones::Save& newest = run.saves.back();
    const int found = FindContactIndexByUIN(Ansi(run.uid));
    const std::u16string held =
        found >= 0 ? PhoneTextOfItem(roster[static_cast<std::size_t>(found)]) : std::u16string();
    if (found >= 0 && held == AsKept(newest.phones)) {
        EndSavedPhones(newest.id);
        CompleteAnswer(run.answerSequence, kEditTaken);
        return;
    }
    // What the server may hold of the run itself, done before it read the
    // newer saves.
    const bool ofTheRun = held == run.over || std::any_of(run.saves.begin(), run.saves.end() - 1,
                                                          [&](const SavedPhones::Save& save) {
                                                              return held == AsKept(save.phones);
                                                          });
    if (found < 0 || !ofTheRun) {
        EndSavedPhones(newest.id);
        TellPhonesOutcome(run.uid, run.answerSequence, kEditChangedElsewhere);
        return;
    }
    auto store = MakeCommand(kCommandStorePhones);
    store->user.string1 = ZENTO_CString(run.uid);
    store->user.string4 = ZENTO_CString(newest.phones);
    store->m_phonesSave = newest.id;
    store->answerSequence = run.answerSequence;
    {
        std::lock_guard<std::mutex> guard(m_carryLock);
        auto kept = FindSavedPhones(run.uid);
        if (kept != m_savedPhones.end()) {
            kept->writing = true;
        }
    }
    QueueMessage(store.release());
}

void CICQConnectionThread::AnswerUnrun(ZENTO_CIMMessage& command) {
    auto* made = dynamic_cast<CICQCommand*>(&command);
    if (made != nullptr && made->m_phonesSave != 0) {
        // Nobody may hear an answer now (the program ends, or the user
        // went offline): the save waits for the next sign-on.
        if (ZENTO_CIMConnectionThread::StopRequested() &&
            AwaitSignOnForSavedPhones(made->m_phonesSave)) {
            AnswerAndKeep(made->answerSequence, 0, kAnswerNoReply);
            return;
        }
        EndSavedPhones(made->m_phonesSave);
    }
    AnswerNotSent(*this, command);
}
