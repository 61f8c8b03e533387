/*
 * Counts heap allocations, frees and pthread mutex locks made on the current thread, so that a
 * test can check the audio path for them. The counters and the on/off flag are thread_local, so
 * work on other threads never shows up. Under a sanitizer the counting goes through the
 * sanitizer's malloc and free hooks. Otherwise every form of global operator new and delete, plus
 * malloc, calloc, realloc and free, is replaced by a version that counts and then calls the C
 * library. An AllocationGuard switches counting on and reports the growth of the counters since it
 * was built.
 */
#include "AllocationGuard.h"

#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KV_SANITIZER_OWNS_THE_HEAP 1
#endif

namespace
{
    // Counting happens only while this is true; the guard sets it and restores the old value, so
    // guards can nest.
    thread_local bool guardActive = false;
    thread_local std::size_t allocationCount = 0;
    thread_local std::size_t deallocationCount = 0;
    thread_local std::size_t lockCount = 0;
}

#if KV_SANITIZER_OWNS_THE_HEAP
// A sanitizer brings its own allocator, which must see every allocation: the
// guard counts through the allocator's hooks instead of replacing it.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));

namespace
{
    void countAllocation (const volatile void*, std::size_t)
    {
        if (guardActive)
            ++allocationCount;
    }

    void countRelease (const volatile void* p)
    {
        if (p != nullptr && guardActive)
            ++deallocationCount;
    }

    // Installing the hooks during static initialisation means they are in place before any test
    // body runs; the variable exists only to make that call happen.
    [[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (countAllocation, countRelease);
}
#else
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void __libc_free (void*);
}

namespace
{
    void* allocate (std::size_t size)
    {
        if (guardActive)
            ++allocationCount;

        // A zero-byte request is rounded up to one byte so that operator new still returns a
        // distinct non-null pointer. Calling __libc_malloc directly, rather than malloc, keeps one
        // operator new call from being counted twice.
        if (auto* p = __libc_malloc (size == 0 ? 1 : size))
            return p;

        // Throwing matches the standard operator new, and the nothrow overloads below turn the
        // throw into nullptr.
        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        if (guardActive)
            ++allocationCount;

        const auto align = static_cast<std::size_t> (alignment);
        // aligned_alloc needs a size that is a multiple of the alignment. For example, size 10
        // with alignment 16 rounds to 16, and size 0 rounds to 0, which the next line bumps to one
        // whole alignment.
        const auto rounded = (size + align - 1) / align * align;

        if (auto* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
            return p;

        throw std::bad_alloc();
    }

    void release (void* p) noexcept
    {
        if (p != nullptr && guardActive)
            ++deallocationCount;

        // Freeing through __libc_free, not free, keeps a delete from being counted again by the
        // free replacement below.
        __libc_free (p);
    }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

// C libraries on the audio path (the FLAC decoder, for one) allocate through
// malloc rather than operator new: count those too.
extern "C" void* malloc (std::size_t size)
{
    if (guardActive)
        ++allocationCount;

    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size)
{
    if (guardActive)
        ++allocationCount;

    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* p, std::size_t size)
{
    if (guardActive)
        ++allocationCount;

    return __libc_realloc (p, size);
}

extern "C" void free (void* p)
{
    if (p != nullptr && guardActive)
        ++deallocationCount;

    __libc_free (p);
}
#endif

// Locks on the audio path are as bad as allocations: count them too.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using LockFn = int (*) (pthread_mutex_t*);
    // RTLD_NEXT finds the next definition after this one, which is the library's own lock. The
    // static is resolved once, on the first lock.
    static const auto real = reinterpret_cast<LockFn> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

    if (guardActive)
        ++lockCount;

    return real (mutex);
}

namespace kvtest
{
    // Recording the counters at construction lets the accessors report only what happened during
    // this guard's lifetime, even if counting was already on.
    AllocationGuard::AllocationGuard()
        : startAllocations (allocationCount),
          startDeallocations (deallocationCount),
          startLocks (lockCount),
          wasActive (guardActive)
    {
        guardActive = true;
    }

    AllocationGuard::~AllocationGuard() { guardActive = wasActive; }

    std::size_t AllocationGuard::allocations() const { return allocationCount - startAllocations; }
    std::size_t AllocationGuard::deallocations() const { return deallocationCount - startDeallocations; }
    std::size_t AllocationGuard::locks() const { return lockCount - startLocks; }
}
