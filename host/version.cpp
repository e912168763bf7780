// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The module's version in the binary, where it survives any strip: the what-string
// "@(#)ispctl VERSION" in read-only data (`strings libispctl.so | grep '@(#)ispctl'`), and
// "ispctl VERSION" in the .comment section (`readelf -p .comment`) for as long as a strip keeps
// that section. No symbol: the export list is fixed.
#ifndef ISPCTL_VERSION
#error "ISPCTL_VERSION must be defined by the build"
#endif

namespace {
// Kept by `used` though nothing reads it; local, so it adds no dynamic symbol.
[[gnu::used]] constexpr char kWhat[] = "@(#)ispctl " ISPCTL_VERSION;
}  // namespace

asm(".ident \"ispctl " ISPCTL_VERSION "\"");
