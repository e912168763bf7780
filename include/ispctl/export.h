/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026 The ispctl authors */
/* Linkage and visibility of the names libispctl.so exports, and the layout-check macros. */
#ifndef ISPCTL_EXPORT_H
#define ISPCTL_EXPORT_H

#include <stddef.h>

#ifdef __cplusplus
#define ISPCTL_EXTERN_C extern "C"
#define ISPCTL_EXTERN_DATA extern "C"
#define ISPCTL_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define ISPCTL_EXTERN_C
#define ISPCTL_EXTERN_DATA extern
#define ISPCTL_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Every exported name has C linkage and default visibility; everything else is hidden. */
#define ISPCTL_EXPORT ISPCTL_EXTERN_C __attribute__((visibility("default")))
/* Declaration (never a definition) of exported data, safe to include from C and C++. */
#define ISPCTL_EXPORT_DATA ISPCTL_EXTERN_DATA __attribute__((visibility("default")))

/* One pointer-sized word: the unit in which records holding pointers are laid out. */
#define ISPCTL_WORD (sizeof(void *))

#define ISPCTL_CHECK_SIZE(type, bytes) \
    ISPCTL_STATIC_ASSERT(sizeof(type) == (bytes), #type " must be " #bytes " bytes")
#define ISPCTL_CHECK_OFFSET(type, field, bytes)            \
    ISPCTL_STATIC_ASSERT(offsetof(type, field) == (bytes), \
                         #type "." #field " must sit at byte " #bytes)

#endif
