# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Makes the Debian packages of a build into a fresh folder, as the package checks do:
#   ispctl_make_packages(CPackConfig.cmake out_folder)
function(ispctl_make_packages config out)
    file(REMOVE_RECURSE ${out})
    execute_process(COMMAND cpack -G DEB --config ${config} -B ${out}
        OUTPUT_VARIABLE cpack_out ERROR_VARIABLE cpack_err RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "cpack failed:\n${cpack_out}${cpack_err}")
    endif()
endfunction()
