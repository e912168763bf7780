# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# list_differences(a b only_a only_b): what each of the lists named a and b holds that the other
# does not, into the lists named only_a and only_b. For the checks run with cmake -P.
function(list_differences a b only_a only_b)
    set(left ${${a}})
    set(right ${${b}})
    if(left AND ${b})
        list(REMOVE_ITEM left ${${b}})
    endif()
    if(right AND ${a})
        list(REMOVE_ITEM right ${${a}})
    endif()
    set(${only_a} ${left} PARENT_SCOPE)
    set(${only_b} ${right} PARENT_SCOPE)
endfunction()
