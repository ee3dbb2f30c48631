#include "basictools/Singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

std::atomic<int> constructed{0};

class Counted : public CSingleton<Counted>
{
public:
    int value = 42;

private:
    friend class CSingleton<Counted>;
    Counted()
    {
        ++constructed;
        // Widen the window in which a second thread could slip past the first check.
        std::this_thread::yield();
    }
};

TEST(Singleton, ManyThreadsAtOnceGetOneInstance)
{
    constexpr int threadCount = 16;
    std::atomic<bool> go{false};
    std::vector<Counted*> seen(threadCount, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i)
    {
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            seen[i] = &Counted::GetInstance();
        });
    }
    go = true;
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(constructed.load(), 1);
    EXPECT_EQ(std::set<Counted*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(seen[0]->value, 42);
}

TEST(Singleton, DestroyInstanceLetsTheNextCallCreateAFreshOne)
{
    Counted::DestroyInstance(); // whatever an earlier case in this process left
    constructed = 0;
    Counted::GetInstance().value = 7;
    EXPECT_EQ(constructed.load(), 1);
    Counted::DestroyInstance();
    Counted::DestroyInstance(); // a second destroy is harmless
    EXPECT_EQ(Counted::GetInstance().value, 42);
    EXPECT_EQ(constructed.load(), 2);
}

} // namespace
