#pragma once

// The heap this process holds (what it allocated and has not freed, without
// the allocator's free pools), for tests that a page closed leaves nothing.

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <malloc.h>

#include <cstddef>
#include <functional>

inline size_t heapInUse()
{
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

// Bytes of heap a page keeps once closed: `open` builds, shows and draws
// one, which is then deleted; over `measured` pages after `warm` pages have
// filled the toolkit's caches.
inline double heapKeptPerPage(int warm, int measured, const std::function<QWidget *()> &open)
{
    auto openAndClose = [&open] {
        delete open();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    for (int i = 0; i < warm; ++i)
        openAndClose();
    const size_t before = heapInUse();
    for (int i = 0; i < measured; ++i)
        openAndClose();
    return (double(heapInUse()) - double(before)) / measured;
}
