#include "loudness/engine/LoudnessListenerList.h"

LoudnessReaderWriterLock::LoudnessReaderWriterLock()
{
    pthread_rwlockattr_t attributes;
    pthread_rwlockattr_init (&attributes);
    // Readers are admitted while a writer waits, so a thread that holds the read side can take it
    // again (nested notifications); writers wait until no notification runs.
    pthread_rwlockattr_setkind_np (&attributes, PTHREAD_RWLOCK_PREFER_READER_NP);
    const int result = pthread_rwlock_init (&rwlock, &attributes);
    pthread_rwlockattr_destroy (&attributes);
    if (result != 0)
        throw std::system_error (result, std::generic_category(), "listener lock");
}

LoudnessReaderWriterLock::~LoudnessReaderWriterLock()
{
    pthread_rwlock_destroy (&rwlock);
}

void LoudnessReaderWriterLock::lock()
{
    if (const int result = pthread_rwlock_wrlock (&rwlock); result != 0)
        throw std::system_error (result, std::generic_category(), "listener lock (write)");
}

void LoudnessReaderWriterLock::unlock() noexcept
{
    pthread_rwlock_unlock (&rwlock);
}

bool LoudnessReaderWriterLock::lockSharedNoThrow() noexcept
{
    return pthread_rwlock_rdlock (&rwlock) == 0;
}

void LoudnessReaderWriterLock::lock_shared()
{
    if (const int result = pthread_rwlock_rdlock (&rwlock); result != 0)
        throw std::system_error (result, std::generic_category(), "listener lock (read)");
}

void LoudnessReaderWriterLock::unlock_shared() noexcept
{
    pthread_rwlock_unlock (&rwlock);
}
