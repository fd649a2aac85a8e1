/*
 * Looks a state's title up by its ImStatus value, so the table's order must follow the enum's;
 * GetStatusTitle checks the index first.
 */
#include "imcore/ImRecords.h"

const std::array<std::u16string_view, kImStatusCount> g_StatusTitles = {
    u"Отключен",      u"В сети",      u"Отошел", u"Готов поболтать",
    u"Не беспокоить", u"Недоступен",  u"Занят",  u"Не авторизованный",
    u"Невидимый",     u"Подключение",
};

std::u16string_view GetStatusTitle(int32_t id) {
    if (id < 0 || id >= kImStatusCount) {
        return {};
    }
    return g_StatusTitles[static_cast<size_t>(id)];
}
