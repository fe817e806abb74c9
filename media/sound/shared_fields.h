// Fields of the channel and engine records that the mixing thread and the
// script's thread both touch: read with acquire, written with release, so
// that what a writer set up before the store is seen by the reader.
#pragma once

#include <atomic>

template <class T>
T LoadShared(const T &field) {
    return std::atomic_ref<const T>(field).load(std::memory_order_acquire);
}
template <class T>
void StoreShared(T &field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_release);
}
