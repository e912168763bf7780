# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Generates the recording build's wrappers from the table of calls (recorder/calls.txt):
#   - for each platform import, __wrap_NAME, which the linker's --wrap=NAME puts between the
#     module and the platform;
#   - for each exported function, NAME itself, in front of the module's own definition, which
#     objcopy has renamed to __ispctl_NAME;
#   - the names of all of them, numbered as the records number them.
# Fails when the table misses an import or an export, or names anything that is neither.
#
# ispctl_generate_recorder(TABLE t IMPORTS i EXPORTS e SOURCE out.cpp
#                          WRAPS out_var RENAMES rename_file)

function(ispctl_recorder_read_names file out)
    file(STRINGS ${file} lines REGEX "^[A-Za-z_]")
    list(TRANSFORM lines STRIP)
    set(${out} ${lines} PARENT_SCOPE)
endfunction()

# A record size as a C++ expression in `out`, and in `out_words` the count of pointer-sized words
# when the size is given so (Nw), else empty; `previous` is the argument before (for cmd(...)).
function(ispctl_recorder_size spec previous out)
    set(words "")
    if(spec MATCHES "^([0-9]+)$")
        set(expr "${CMAKE_MATCH_1}u")
    elseif(spec MATCHES "^([0-9]+)w$")
        set(words ${CMAKE_MATCH_1})
        set(expr "${CMAKE_MATCH_1}u * static_cast<uint32_t>(sizeof(void *))")
    elseif(spec MATCHES "^cmd\\((.*)\\)$")
        # Cases cmd=size, then the size for any other command, last.
        string(REPLACE "," ";" cases "${CMAKE_MATCH_1}")
        list(POP_BACK cases otherwise)
        if(NOT otherwise MATCHES "^[0-9]+$")
            message(FATAL_ERROR "recorder table: command size '${spec}' ends without a default")
        endif()
        set(expr "")
        foreach(case IN LISTS cases)
            if(NOT case MATCHES "^([0-9]+)=([0-9]+)$")
                message(FATAL_ERROR "recorder table: bad command size '${spec}'")
            endif()
            string(APPEND expr "${previous} == ${CMAKE_MATCH_1}u ? ${CMAKE_MATCH_2}u : ")
        endforeach()
        set(expr "(${expr}${otherwise}u)")
    else()
        message(FATAL_ERROR "recorder table: bad size '${spec}'")
    endif()
    set(${out} "${expr}" PARENT_SCOPE)
    set(${out}_words "${words}" PARENT_SCOPE)
endfunction()

# Writes text to file only when it differs, so that an unchanged table rebuilds nothing.
function(ispctl_recorder_write file text)
    file(WRITE ${file}.tmp "${text}")
    file(COPY_FILE ${file}.tmp ${file} ONLY_IF_DIFFERENT)
    file(REMOVE ${file}.tmp)
endfunction()

function(ispctl_generate_recorder)
    cmake_parse_arguments(ARG "" "TABLE;IMPORTS;EXPORTS;SOURCE;WRAPS;RENAMES" "" ${ARGN})
    ispctl_recorder_read_names(${ARG_IMPORTS} imports)
    ispctl_recorder_read_names(${ARG_EXPORTS} exports)
    file(STRINGS ${ARG_TABLE} rows REGEX "^[A-Za-z_]")

    set(seen "")
    set(names "")
    set(wraps "")
    set(renames "")
    set(code "")
    set(pairs "")
    set(descriptor "")
    set(index 0)
    foreach(row IN LISTS rows)
        string(REGEX MATCHALL "[^ \t]+" tokens "${row}")
        list(POP_FRONT tokens name result)
        if(name IN_LIST seen)
            message(FATAL_ERROR "recorder table: ${name} is listed twice")
        endif()
        list(APPEND seen ${name})
        if(name IN_LIST imports)
            set(kind import)
        elseif(name IN_LIST exports)
            set(kind export)
        else()
            message(FATAL_ERROR "recorder table: ${name} is neither imported nor exported")
        endif()
        if(result STREQUAL "-" OR result STREQUAL "data")
            if(result STREQUAL "data" AND NOT kind STREQUAL "export")
                message(FATAL_ERROR "recorder table: ${name} is data but not exported")
            endif()
            continue()
        endif()

        set(hooks "")
        set(args "")
        foreach(token IN LISTS tokens)
            if(token MATCHES "^!(.*)$")
                list(APPEND hooks ${CMAKE_MATCH_1})
            else()
                list(APPEND args ${token})
            endif()
        endforeach()

        # Parameters, entry code (arguments, records passed in) and return code (records got back).
        set(params "")
        set(forward "")
        set(entry "")
        set(leave "")
        set(variadic OFF)
        set(table_words "")
        set(i 0)
        set(recorded 0)
        set(previous "")
        foreach(arg IN LISTS args)
            set(a "a${i}")
            if(arg STREQUAL "int" OR arg STREQUAL "uint" OR arg STREQUAL "ushort")
                if(arg STREQUAL "int")
                    set(type "int")
                elseif(arg STREQUAL "uint")
                    set(type "unsigned")
                else()
                    set(type "unsigned short")
                endif()
                string(APPEND entry "    call.arg(static_cast<int64_t>(${a}));\n")
                math(EXPR recorded "${recorded} + 1")
            elseif(arg STREQUAL "ptr")
                set(type "void *")
                string(APPEND entry "    call.arg(${a});\n")
                math(EXPR recorded "${recorded} + 1")
            elseif(arg STREQUAL "fmt")
                set(type "const char *")
                set(variadic ON)
                set(fmt_arg ${a})
                string(APPEND entry "    call.text(${a}, args);\n")
            elseif(arg MATCHES "^(in|out|inout):(.+)$")
                set(direction ${CMAKE_MATCH_1})
                ispctl_recorder_size("${CMAKE_MATCH_2}" "${previous}" size)
                if(size_words)
                    set(table_words ${size_words})
                endif()
                set(type "void *")
                string(APPEND entry "    call.arg(${a});\n")
                if(direction MATCHES "in")
                    string(APPEND entry "    call.buffer(${recorded}, kBufferIn, ${a}, ${size});\n")
                endif()
                if(direction MATCHES "out")
                    string(APPEND leave "    call.buffer(${recorded}, kBufferOut, ${a}, ${size});\n")
                endif()
                math(EXPR recorded "${recorded} + 1")
            else()
                message(FATAL_ERROR "recorder table: ${name}: bad argument '${arg}'")
            endif()
            list(APPEND params "${type} ${a}")
            list(APPEND forward "${a}")
            set(previous ${a})
            math(EXPR i "${i} + 1")
        endforeach()

        set(result_spans "")
        if(result STREQUAL "int")
            set(rtype "int")
        elseif(result STREQUAL "void")
            set(rtype "void")
        elseif(result MATCHES "^ptr(@(.*))?$")
            set(rtype "void *")
            if(CMAKE_MATCH_2)
                string(REPLACE "," ";" spans "${CMAKE_MATCH_2}")
                foreach(span IN LISTS spans)
                    if(span MATCHES "^([0-9]+)\\+([0-9]+)$")
                        string(APPEND leave "    call.shared_buffer(kResultArg, kBufferResult, result, ${CMAKE_MATCH_2}u, ${CMAKE_MATCH_1}u);\n")
                    elseif(span MATCHES "^([0-9]+)$")
                        string(APPEND leave "    call.shared_buffer(kResultArg, kBufferResult, result, ${CMAKE_MATCH_1}u);\n")
                    else()
                        message(FATAL_ERROR "recorder table: ${name}: bad span '${span}'")
                    endif()
                endforeach()
            endif()
        else()
            message(FATAL_ERROR "recorder table: ${name}: bad result '${result}'")
        endif()

        if(kind STREQUAL "import")
            set(real "__real_${name}")
            set(entry_name "__wrap_${name}")
            set(visibility "")
            set(record_kind kKindImport)
            list(APPEND wraps "-Wl,--wrap=${name}")
        else()
            set(real "__ispctl_${name}")
            set(entry_name "${name}")
            set(visibility "__attribute__((visibility(\"default\"))) ")
            set(record_kind kKindExport)
            string(APPEND renames "${name} __ispctl_${name}\n")
            string(APPEND pairs "    {reinterpret_cast<void *>(&__ispctl_${name}), reinterpret_cast<void *>(&${name})},\n")
        endif()
        if("descriptor" IN_LIST hooks)
            string(APPEND descriptor "    {reinterpret_cast<void *>(&__wrap_${name}), reinterpret_cast<void *>(&__real_${name})},\n")
        endif()

        list(JOIN params ", " param_text)
        if(param_text STREQUAL "")
            set(param_text "void")
        endif()
        list(JOIN forward ", " forward_text)
        set(declared_params "${param_text}")
        if(variadic)
            set(declared_params "${param_text}, ...")
            # The original arguments as words with the same format, or the formatted text.
            list(REMOVE_AT forward -1)
            list(JOIN forward ", " before_fmt)
            if(before_fmt STREQUAL "")
                set(lead "")
            else()
                set(lead "${before_fmt}, ")
            endif()
            set(words "")
            foreach(w RANGE 0 15)
                list(APPEND words "words.word[${w}]")
            endforeach()
            list(JOIN words ", " words_text)
            set(call_real "words.words ? ${real}(${lead}${fmt_arg}, ${words_text}) : ${real}(${lead}\"%s\", words.text)")
        else()
            set(call_real "${real}(${forward_text})")
        endif()

        set(after_real "")
        set(after "")
        if("flush" IN_LIST hooks)
            set(after "    flush_stopped();\n")
        endif()
        if("table" IN_LIST hooks)
            set(after_real "    if (result != nullptr) patch_table(static_cast<void **>(result), ${table_words}, kExportPairs, kExportPairCount);\n")
        endif()

        if(rtype STREQUAL "void")
            set(store "")
            set(finish "call.finish(int64_t{0})")
            set(give "")
        else()
            set(store "${rtype} const result = ")
            set(finish "call.finish(result)")
            set(give "    return result;\n")
        endif()
        # The recording path is a function of its own, so that with recording off the entry point
        # is the one branch and the call, without the record's stack frame.
        set(record_params "${param_text}")
        set(record_args "${forward_text}")
        if(variadic)
            set(record_params "${param_text}, LogWords &words, va_list args")
            set(record_args "${forward_text}, words, args")
        endif()
        if(record_params STREQUAL "void")
            set(record_params "")
        endif()

        string(APPEND code "\nextern \"C\" ${rtype} ${real}(${declared_params});\n")
        string(APPEND code "namespace {\n__attribute__((noinline)) ${rtype} recorded_${name}(${record_params}) {\n")
        string(APPEND code "    Call call(${record_kind}, ${index});\n${entry}")
        string(APPEND code "    ${store}${call_real};\n${after_real}${leave}    ${finish};\n${give}}\n}  // namespace\n")
        string(APPEND code "extern \"C\" ${visibility}${rtype} ${entry_name}(${declared_params}) {\n")
        if(variadic)
            string(APPEND code "    va_list args;\n    va_start(args, ${fmt_arg});\n")
            string(APPEND code "    LogWords words;\n    collect_log_words(words, ${fmt_arg}, args);\n")
        endif()
        if(rtype STREQUAL "void")
            string(APPEND code "    if (!enabled()) {\n        ${call_real};\n${after_real}    } else {\n        recorded_${name}(${record_args});\n    }\n")
        else()
            string(APPEND code "    ${rtype} result;\n    if (!enabled()) {\n        result = ${call_real};\n")
            string(APPEND code "${after_real}    } else {\n        result = recorded_${name}(${record_args});\n    }\n")
        endif()
        if(variadic)
            string(APPEND code "    va_end(args);\n")
        endif()
        string(APPEND code "${after}${give}}\n")

        list(APPEND names "    \"${name}\",")
        math(EXPR index "${index} + 1")
    endforeach()

    set(missing ${imports} ${exports})
    list(REMOVE_ITEM missing ${seen})
    if(missing)
        message(FATAL_ERROR "recorder table ${ARG_TABLE} has no line for: ${missing}")
    endif()

    list(JOIN names "\n" name_text)
    set(text "// Generated from recorder/calls.txt by recorder/generate_wrappers.cmake: do not edit.
#include <stdarg.h>
#include <stdint.h>

#include \"recorder/recorder.h\"

namespace ispctl::rec {
extern const AddressPair kExportPairs[];
extern const int kExportPairCount;
extern const AddressPair kDescriptorPairs[];
extern const int kDescriptorPairCount;
}  // namespace ispctl::rec

using namespace ispctl::rec;
${code}
namespace ispctl::rec {

const char *const kFunctionNames[] = {
${name_text}
};
const uint16_t kFunctionCount = sizeof kFunctionNames / sizeof kFunctionNames[0];

const AddressPair kExportPairs[] = {
${pairs}};
const int kExportPairCount = sizeof kExportPairs / sizeof kExportPairs[0];

// Platform functions whose address the module stores: the wrapper's address goes back to the
// platform's own, so the records the host and the SDK see hold what the normal build holds.
const AddressPair kDescriptorPairs[] = {
${descriptor}    {nullptr, nullptr},
};
const int kDescriptorPairCount = sizeof kDescriptorPairs / sizeof kDescriptorPairs[0] - 1;

}  // namespace ispctl::rec
")
    ispctl_recorder_write(${ARG_SOURCE} "${text}")
    ispctl_recorder_write(${ARG_RENAMES} "${renames}")
    set(${ARG_WRAPS} ${wraps} PARENT_SCOPE)
endfunction()
