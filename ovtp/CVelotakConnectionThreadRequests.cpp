// Searches are answered by the user-information side, which is not in yet.
#include "ovtp/CVelotakConnectionThread.h"

void CVelotakConnectionThread::SearchContacts(SearchQuery, const AnswerTarget*) {}
