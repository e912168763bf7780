// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Annotations for clang's thread-safety analysis (-Wthread-safety); they vanish under other compilers.
#pragma once

#if defined(__clang__)
// Commas in an argument list stay inside the attribute's own parentheses, so the single parameter
// x is enough.
#define ISPCTL_TSA(x) __attribute__((x))
#else
#define ISPCTL_TSA(x)
#endif

#define ISPCTL_CAPABILITY(name) ISPCTL_TSA(capability(name))
#define ISPCTL_SCOPED_CAPABILITY ISPCTL_TSA(scoped_lockable)
// With no argument, as on Mutex::lock(), the capability is the object itself; MutexLock's
// constructor names the mutex it takes.
#define ISPCTL_ACQUIRE(...) ISPCTL_TSA(acquire_capability(__VA_ARGS__))
#define ISPCTL_RELEASE(...) ISPCTL_TSA(release_capability(__VA_ARGS__))
// The first argument is the return value that means the lock was taken.
#define ISPCTL_TRY_ACQUIRE(...) ISPCTL_TSA(try_acquire_capability(__VA_ARGS__))
#define ISPCTL_REQUIRES(...) ISPCTL_TSA(requires_capability(__VA_ARGS__))
#define ISPCTL_EXCLUDES(...) ISPCTL_TSA(locks_excluded(__VA_ARGS__))
#define ISPCTL_ASSERT_CAPABILITY(x) ISPCTL_TSA(assert_capability(x))
#define ISPCTL_RETURN_CAPABILITY(x) ISPCTL_TSA(lock_returned(x))
#define ISPCTL_GUARDED_BY(x) ISPCTL_TSA(guarded_by(x))
#define ISPCTL_NO_THREAD_SAFETY_ANALYSIS ISPCTL_TSA(no_thread_safety_analysis)
