# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# The layers, bottom to top, for the include and layer checks. Sets ispctl_rank_<folder>,
# ispctl_layer_folders (the module's folders), ispctl_tool_folders (the tool wing's) and
# ispctl_folder_of().
#
# The module: include/ispctl, platform and common; pipeline; the subsystems; host.
set(ispctl_rank_ispctl 0)
set(ispctl_rank_platform 0)
set(ispctl_rank_common 0)
set(ispctl_rank_pipeline 1)
foreach(subsystem picture exposure colour noise sensor adaptive)
    set(ispctl_rank_${subsystem} 2)
endforeach()
set(ispctl_rank_host 3)
set(ispctl_layer_folders common pipeline picture exposure colour noise sensor adaptive host)

# The tool wing, above the whole module (whose headers it may include): a folder is named by its
# path, and a file belongs to the longest folder its path starts with.
#   support, base     what every tool shares (the file and thread helpers; the record model and
#                     the call facts)
#   sim               the simulated platform
#   recording, recording/reader, recording/recorder, tools/trace, operations
#                     the recordings' format, reader and recording build; the trace writers;
#                     the table of the exported operations, which drives the module on the simulator
#   tools/ispctl-sim/ the virtual camera's rooms: scenario; outputs; camera; replay, compare and
#                     sweep
#   tools/ispctl-sim, tools/ispctl-rec, tools/thread-table, tools/platform-calls, tools/ltm-curves
#                     the programs
#   bench, fuzz       the benchmarks and fuzzers, on top
set(ispctl_tool_ranks
    support=10 base=10
    sim=11
    recording=12 recording/reader=12 recording/recorder=12 tools/trace=12 operations=12
    tools/ispctl-sim/scenario=13
    tools/ispctl-sim/outputs=14
    tools/ispctl-sim/camera=15
    tools/ispctl-sim/replay=16 tools/ispctl-sim/compare=16 tools/ispctl-sim/sweep=16
    tools/ispctl-sim=17 tools/ispctl-rec=17 tools/thread-table=17 tools/platform-calls=17
    tools/ltm-curves=17
    bench=18 fuzz=18)
set(ispctl_tool_folders "")
foreach(entry IN LISTS ispctl_tool_ranks)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 folder)
    list(GET parts 1 rank)
    set(ispctl_rank_${folder} ${rank})
    list(APPEND ispctl_tool_folders ${folder})
endforeach()

# ispctl_folder_of(path out): the folder, module or tool wing, that the source path (relative to
# the project) belongs to: the longest one its path starts with; empty when none.
function(ispctl_folder_of path out)
    set(best "")
    foreach(folder IN LISTS ispctl_tool_folders ispctl_layer_folders ITEMS ispctl platform)
        string(LENGTH "${folder}/" length)
        string(SUBSTRING "${path}" 0 ${length} head)
        string(LENGTH "${best}" best_length)
        if(head STREQUAL "${folder}/" AND length GREATER best_length)
            set(best ${folder})
        endif()
    endforeach()
    set(${out} "${best}" PARENT_SCOPE)
endfunction()
