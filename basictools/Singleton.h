#pragma once

#include <atomic>
#include <memory>
#include <mutex>

// One process-wide instance of T, created on the first GetInstance and deleted by DestroyInstance.
//
// Creation is double-checked: the atomic flag answers the common case without the lock, and the
// static mutex makes sure only one thread constructs the object. T derives from CSingleton<T> and
// must be default-constructible by it.
template <typename T>
class CSingleton
{
public:
    static T& GetInstance()
    {
        if (!created.load(std::memory_order_acquire))
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!created.load(std::memory_order_relaxed))
            {
                instance.reset(new T());
                created.store(true, std::memory_order_release);
            }
        }
        return *instance;
    }

    static void DestroyInstance()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (created.load(std::memory_order_relaxed))
        {
            std::unique_ptr<T> doomed(instance.release());
            created.store(false, std::memory_order_release);
            doomed.reset();
        }
    }

protected:
    CSingleton() = default;
    ~CSingleton() = default;

private:
    static inline std::unique_ptr<T> instance;
    static inline std::mutex mutex;
    static inline std::atomic<bool> created{false};
};
