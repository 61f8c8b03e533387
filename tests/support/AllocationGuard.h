#pragma once

#include <cstddef>

namespace kvtest
{
    // While an AllocationGuard lives, any heap allocation or free, and any
    // pthread mutex lock, made on the same thread is counted. Tests wrap the
    // audio path in it and expect zero.
    class AllocationGuard
    {
    public:
        AllocationGuard();
        ~AllocationGuard();

        std::size_t allocations() const;
        std::size_t deallocations() const;
        std::size_t locks() const;
        bool clean() const { return allocations() == 0 && deallocations() == 0 && locks() == 0; }

    private:
        std::size_t startAllocations, startDeallocations, startLocks;
        bool wasActive;
    };
}
