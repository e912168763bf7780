# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Replays one recording of the corpus against the module under test; on a divergence, prints the
# replay's report and how to make the corpus again when the change is meant.
#   EMULATOR  the target's emulator (empty natively)   SIM, MODULE  ispctl-sim, libispctl.so
#   RECORDING  the recording                           HEX_LOG  where the module's switches append
cmake_minimum_required(VERSION 3.25)
file(REMOVE ${HEX_LOG})
execute_process(COMMAND ${EMULATOR} ${SIM} --replay ${RECORDING} --module ${MODULE} --hex-log ${HEX_LOG}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${out}${err}\n"
        "${RECORDING} does not replay against ${MODULE} (status ${status}): the module's calls part "
        "from the recorded ones where the report above says. If the change is meant, record the "
        "corpus again with scripts/record-corpus.sh and commit the new recordings with the change.")
endif()
string(REGEX MATCH "[^\n]*The whole recording replayed[^\n]*" line "${out}")
message(STATUS "${RECORDING}: ${line}")
