// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Fed to the format check, which must refuse it: it is not as clang-format writes it.
int unformatted_probe( int a,int b ) { if(a>b) { return a; } return   b; }
