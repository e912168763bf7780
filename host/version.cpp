// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The module's version in its .comment section ("ispctl VERSION"), where `strings` and
// `readelf -p .comment` find it on a camera, stripped or not. No symbol: the export list is fixed.
#ifndef ISPCTL_VERSION
#error "ISPCTL_VERSION must be defined by the build"
#endif

asm(".ident \"ispctl " ISPCTL_VERSION "\"");
