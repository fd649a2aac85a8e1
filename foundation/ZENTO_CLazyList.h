#pragma once
// A list slot of a record that is made when first written: a record is made
// and dropped per packet, and nearly all of them leave their lists empty.
#include <memory>

#include "foundation/ZENTO_CList.h"

template <typename T>
class ZENTO_CLazyList {
public:
    // The list itself, made empty now if it was not yet.
    ZENTO_CList<T>& List() {
        if (m_list == nullptr) {
            m_list = std::make_unique<ZENTO_CList<T>>();
        }
        return *m_list;
    }
    bool empty() const { return m_list == nullptr || m_list->empty(); }

private:
    std::unique_ptr<ZENTO_CList<T>> m_list;
};
