# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# The module's layers, bottom to top, for the include and layer checks: include/ispctl, platform
# and common; pipeline; the subsystems; host. Sets ispctl_rank_<folder> and ispctl_layer_folders.
set(ispctl_rank_ispctl 0)
set(ispctl_rank_platform 0)
set(ispctl_rank_common 0)
set(ispctl_rank_pipeline 1)
foreach(subsystem picture exposure colour noise sensor adaptive)
    set(ispctl_rank_${subsystem} 2)
endforeach()
set(ispctl_rank_host 3)
set(ispctl_layer_folders common pipeline picture exposure colour noise sensor adaptive host)
