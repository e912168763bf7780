// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Generates, from the table of calls (platform/calls.txt), every list and wrapper of the module's
// platform imports and exports, and a check of the table against the platform headers:
//
//   ispctl-platform-calls SOURCE_DIR OUT_DIR [TABLE]     TABLE: SOURCE_DIR/platform/calls.txt
//
// writes into OUT_DIR, each file only when its text changes:
//   imports.txt              the import names (committed as platform/imports.txt)
//   import_threads.txt       each import and the threads that make it (the thread table's list)
//   recorder_wrappers.cpp    the recording build's wrappers, names and address pairs
//   recorder_renames.txt     objcopy's renames of the exported functions
//   recorder_wraps.rsp       the linker's --wrap options, as a compiler response file
//   sim_platform_names.cpp   the simulator's import names and host-service names
//   vcam_imports.cpp         the virtual camera's import names
//   vcam_call_kinds.cpp      which result and arguments of each call are addresses
//   abi_platform_imports.c   the ABI probe: a member per import, of its header's type
//   table_check.cpp          static assertions that each header declares its imports as listed
//                            and that each record is of the listed size; compiled in the build
//   locked_calls.txt         the calls that need the ISP lock (the layer check's list)
//   call_table.cpp           the tools' constexpr table of every call's facts (base/call_facts.h)
// Each file is one template below, its @PLACEHOLDERS@ filled from the table.
// Fails, naming what is wrong, on a line it cannot read, a name listed twice, an import that
// its header does not declare, a function a platform header declares that the table misses,
// and an export that include/ispctl/exports.txt does not list, or one it lists that is missing.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Errors = std::vector<std::string>;

// ---- The table's facts, as types ----

enum class ArgKind { Int, Uint, Ushort, Ptr, Fmt, In, Out, InOut };
enum class Result { Int, Void, Ptr, Data };
enum class Lock { None, Required, Held };

struct Arg {
    ArgKind kind;
    std::string type;  // the record type of an in/out/inout argument (empty for an export's)
    std::string size;  // its size as written

    bool is_value() const {
        return kind == ArgKind::Int || kind == ArgKind::Uint || kind == ArgKind::Ushort;
    }
    bool is_record() const {
        return kind == ArgKind::In || kind == ArgKind::Out || kind == ArgKind::InOut;
    }
    bool read_at_entry() const { return kind == ArgKind::In || kind == ArgKind::InOut; }
    bool read_at_return() const { return kind == ArgKind::Out || kind == ArgKind::InOut; }
};

struct Span {
    std::string offset, bytes;  // C++ expressions
};

struct Call {
    std::string name;
    bool import = false;
    std::string group, header;  // an import's group and header
    Result result = Result::Int;
    std::vector<Span> spans;  // of a ptr result
    std::vector<std::string> span_types;
    std::vector<Arg> args;
    Lock lock = Lock::None;
    std::vector<std::string> threads;
    std::vector<std::string> hooks;
    std::vector<std::string> flags;
    int line = 0;

    bool wrapped() const {
        return result != Result::Data && !(threads.size() == 1 && threads[0] == "none");
    }
    bool has_hook(const std::string &h) const {
        return std::find(hooks.begin(), hooks.end(), h) != hooks.end();
    }
    bool has_flag(const std::string &f) const {
        return std::find(flags.begin(), flags.end(), f) != flags.end();
    }
    bool variadic() const { return !args.empty() && args.back().kind == ArgKind::Fmt; }
};

// ---- Text ----

std::vector<std::string> split(const std::string &text, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep)) parts.push_back(part);
    return parts;
}

std::string join(const std::vector<std::string> &parts, const std::string &sep) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : sep) + parts[i];
    return text;
}

bool all_digits(const std::string &s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The template with each @KEY@ replaced by its value, in one pass (a value is not read again).
// A placeholder without a value is an error of this program, named in the result's error.
struct Filled {
    std::string text;
    std::string error;
};
Filled fill(const std::string &name, const std::string &form,
            const std::map<std::string, std::string> &values) {
    Filled out;
    for (std::size_t at = 0; at < form.size();) {
        const std::size_t open = form.find('@', at);
        const std::size_t close = open == std::string::npos ? open : form.find('@', open + 1);
        if (close == std::string::npos) {
            out.text += form.substr(at);
            break;
        }
        const std::string key = form.substr(open + 1, close - open - 1);
        const auto value = values.find(key);
        const bool placeholder = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || c == '_';
        });
        if (!placeholder) {
            out.text += form.substr(at, open + 1 - at);
            at = open + 1;
            continue;
        }
        if (value == values.end()) out.error = name + ": the template's @" + key + "@ has no value";
        out.text += form.substr(at, open - at) + (value == values.end() ? "" : value->second);
        at = close + 1;
    }
    return out;
}

std::string read_file(const fs::path &path, Errors &errors) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        errors.push_back("cannot read " + path.string());
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes text to path only when it differs, so that an unchanged table rebuilds nothing; the
// error, or empty.
std::string write_file(const fs::path &path, const std::string &text) {
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream old;
        if (in) old << in.rdbuf();
        if (in && old.str() == text) return {};
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return out ? std::string() : "cannot write " + path.string();
}

// ---- Reading the table ----

// A record size as a C++ expression; words: N for a size of N pointer-sized words, else 0.
// previous is the argument before (for cmd(...)).
struct Size {
    std::string expression;
    int words = 0;
    std::string error;
};
Size size_expression(const std::string &call, const std::string &size,
                     const std::string &previous) {
    Size s;
    if (all_digits(size)) {
        s.expression = size + "u";
        return s;
    }
    if (size.size() > 1 && size.back() == 'w' && all_digits(size.substr(0, size.size() - 1))) {
        s.words = std::stoi(size.substr(0, size.size() - 1));
        s.expression =
            size.substr(0, size.size() - 1) + "u * static_cast<uint32_t>(sizeof(void *))";
        return s;
    }
    s.expression = "0u";
    if (size.rfind("cmd(", 0) == 0 && size.back() == ')') {
        // Cases cmd=size, then the size for any other command, last.
        const std::vector<std::string> cases = split(size.substr(4, size.size() - 5), ',');
        if (cases.empty() || !all_digits(cases.back())) {
            s.error = call + ": command size '" + size + "' ends without a default";
            return s;
        }
        std::string expr;
        for (std::size_t i = 0; i + 1 < cases.size(); ++i) {
            const std::vector<std::string> kv = split(cases[i], '=');
            if (kv.size() != 2 || !all_digits(kv[0]) || !all_digits(kv[1])) {
                s.error = call + ": bad command size '" + size + "'";
                return s;
            }
            expr += previous + " == " + kv[0] + "u ? " + kv[1] + "u : ";
        }
        s.expression = "(" + expr + cases.back() + "u)";
        return s;
    }
    s.error = call + ": bad size '" + size + "'";
    return s;
}

// SPANS of a ptr@ result: OFFSET+BYTES, BYTES, or TYPE:FIRST..LAST.
void read_spans(Call &c, const std::string &text, Errors &errors) {
    for (const std::string &span : split(text, ',')) {
        static const std::regex member(R"(([A-Za-z_]\w*):([A-Za-z_]\w*)\.\.([A-Za-z_]\w*))");
        static const std::regex member_more(R"(([A-Za-z_]\w*)\.\.([A-Za-z_]\w*))");
        std::smatch m;
        const std::string type = c.span_types.empty() ? "" : c.span_types.back();
        if (std::regex_match(span, m, member) ||
            (!type.empty() && std::regex_match(span, m, member_more))) {
            const bool typed = m.size() == 4;
            const std::string t = typed ? m[1].str() : type;
            const std::string first = m[typed ? 2 : 1].str(), last = m[typed ? 3 : 2].str();
            if (typed) c.span_types.push_back(t);
            const std::string start = "offsetof(" + t + ", " + first + ")";
            c.spans.push_back({"static_cast<uint32_t>(" + start + ")",
                               "static_cast<uint32_t>(offsetof(" + t + ", " + last + ") + sizeof(" +
                                   t + "::" + last + ") - " + start + ")"});
            continue;
        }
        const std::vector<std::string> parts = split(span, '+');
        if (parts.size() == 2 && all_digits(parts[0]) && all_digits(parts[1]))
            c.spans.push_back({parts[0] + "u", parts[1] + "u"});
        else if (parts.size() == 1 && all_digits(parts[0]))
            c.spans.push_back({"", parts[0] + "u"});
        else
            errors.push_back(c.name + ": bad span '" + span + "'");
    }
}

std::optional<ArgKind> arg_kind(const std::string &word) {
    static const std::map<std::string, ArgKind> kinds = {
        {"int", ArgKind::Int}, {"uint", ArgKind::Uint},  {"ushort", ArgKind::Ushort},
        {"ptr", ArgKind::Ptr}, {"fmt", ArgKind::Fmt},    {"in", ArgKind::In},
        {"out", ArgKind::Out}, {"inout", ArgKind::InOut}};
    const auto k = kinds.find(word);
    return k == kinds.end() ? std::nullopt : std::optional<ArgKind>(k->second);
}

void read_token(Call &c, const std::string &token, Errors &errors) {
    static const std::set<std::string> thread_names = {"host",    "run", "adaptive",
                                                       "watcher", "any", "none"};
    static const std::set<std::string> flag_names = {"loader", "role", "step"};
    if (token[0] == '!') {
        c.hooks.push_back(token.substr(1));
    } else if (token[0] == '+') {
        c.flags.push_back(token.substr(1));
        if (!flag_names.count(c.flags.back()))
            errors.push_back(c.name + ": bad flag '" + token + "'");
    } else if (token.rfind("lock=", 0) == 0) {
        const std::string lock = token.substr(5);
        if (lock == "required")
            c.lock = Lock::Required;
        else if (lock == "held")
            c.lock = Lock::Held;
        else
            errors.push_back(c.name + ": bad lock '" + lock + "'");
    } else if (token.rfind("threads=", 0) == 0) {
        c.threads = split(token.substr(8), ',');
        for (const std::string &t : c.threads)
            if (!thread_names.count(t)) errors.push_back(c.name + ": bad thread '" + t + "'");
    } else if (const std::optional<ArgKind> plain = arg_kind(token);
               plain && !Arg{*plain, "", ""}.is_record()) {
        c.args.push_back({*plain, "", ""});
    } else {
        const std::vector<std::string> parts = split(token, ':');
        const std::optional<ArgKind> dir = parts.empty() ? std::nullopt : arg_kind(parts[0]);
        const bool record = dir && Arg{*dir, "", ""}.is_record();
        if (record && parts.size() == 3 && c.import)
            c.args.push_back({*dir, parts[1], parts[2]});
        else if (record && parts.size() == 2 && !c.import)
            c.args.push_back({*dir, "", parts[1]});
        else
            errors.push_back(c.name + ": bad argument '" + token + "'");
        if (record && !c.args.empty() && !c.args.back().size.empty()) {
            const Size size = size_expression(c.name, c.args.back().size, "a");
            if (!size.error.empty()) errors.push_back(size.error);  // refuses a bad size here
        }
    }
}

Call read_row(const std::vector<std::string> &tokens, bool import, const std::string &group,
              const std::string &header, int line, Errors &errors) {
    Call c;
    c.name = tokens[0];
    c.import = import;
    c.group = group;
    c.header = header;
    c.line = line;
    const std::string result = tokens.size() > 1 ? tokens[1] : "";
    if (result.rfind("ptr@", 0) == 0) {
        c.result = Result::Ptr;
        read_spans(c, result.substr(4), errors);
    } else if (result == "int") {
        c.result = Result::Int;
    } else if (result == "void") {
        c.result = Result::Void;
    } else if (result == "ptr") {
        c.result = Result::Ptr;
    } else if (result == "data" && !import) {
        c.result = Result::Data;
    } else {
        errors.push_back(c.name + ": bad result '" + result + "'");
    }
    for (std::size_t i = 2; i < tokens.size(); ++i) read_token(c, tokens[i], errors);
    if (import && c.threads.empty()) errors.push_back(c.name + ": an import needs threads=");
    if (!import && (!c.threads.empty() || c.lock != Lock::None || !c.flags.empty()))
        errors.push_back(c.name + ": threads, lock and flags are facts of imports");
    if (c.has_flag("role") &&
        !(c.threads.size() == 1 &&
          (c.threads[0] == "run" || c.threads[0] == "adaptive" || c.threads[0] == "watcher")))
        errors.push_back(c.name + ": +role needs one module thread (run, adaptive or watcher)");
    if (c.has_flag("step") && c.lock != Lock::Required)
        errors.push_back(c.name + ": +step needs lock=required");
    return c;
}

struct Table {
    std::vector<Call> calls;
    Errors errors;
};
Table read_table(const fs::path &table) {
    Table t;
    std::istringstream in(read_file(table, t.errors));
    std::string line, group, header;
    bool import = false, in_section = false;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string word; words >> word;) tokens.push_back(word);
        if (tokens.empty() || tokens[0][0] == '#') continue;
        if (tokens[0] == "[imports" && tokens.size() == 3 && tokens[2].back() == ']') {
            import = in_section = true;
            group = tokens[1];
            header = tokens[2].substr(0, tokens[2].size() - 1);
        } else if (tokens[0] == "[exports]" && tokens.size() == 1) {
            import = false;
            in_section = true;
        } else if (!in_section) {
            t.errors.push_back(table.string() + ":" + std::to_string(number) +
                               ": a call before any section");
        } else {
            t.calls.push_back(read_row(tokens, import, group, header, number, t.errors));
        }
    }
    return t;
}

// ---- Checking it against the headers and the export list ----

// Every function the platform headers declare (a line that starts with its result type), by name:
// the header it is in.
std::map<std::string, std::string> declared_functions(const fs::path &source,
                                                      const std::vector<std::string> &headers,
                                                      Errors &errors) {
    static const std::regex declaration(
        R"(^(?:const\s+)?(?:unsigned\s+)?(?:int|void|char|short|long|unsigned)\s*\**\s*([A-Za-z_]\w*)\s*\(.*)");
    std::map<std::string, std::string> found;
    for (const std::string &h : headers) {
        std::istringstream in(read_file(source / h, errors));
        std::smatch m;
        for (std::string line; std::getline(in, line);)
            if (std::regex_match(line, m, declaration)) found[m[1].str()] = h;
    }
    return found;
}

Errors check_names(const std::vector<Call> &calls,
                   const std::map<std::string, std::string> &declared,
                   const std::vector<std::string> &exports) {
    Errors errors;
    std::set<std::string> seen;
    for (const Call &c : calls) {
        if (!seen.insert(c.name).second) errors.push_back(c.name + " is listed twice");
        if (c.import) {
            const auto d = declared.find(c.name);
            if (d == declared.end())
                errors.push_back(c.name + ": not declared in " + c.header);
            else if (d->second != c.header)
                errors.push_back(c.name + ": declared in " + d->second + ", listed under " +
                                 c.header);
        } else if (std::find(exports.begin(), exports.end(), c.name) == exports.end()) {
            errors.push_back(c.name +
                             " is listed as an export but is not in include/ispctl/exports.txt");
        }
    }
    std::vector<std::string> missing;
    for (const auto &[name, header] : declared)
        if (!seen.count(name)) missing.push_back(name + " (" + header + ")");
    for (const std::string &name : exports)
        if (!seen.count(name)) missing.push_back(name + " (include/ispctl/exports.txt)");
    if (!missing.empty())
        errors.push_back("platform/calls.txt has no line for: " + join(missing, ", "));
    return errors;
}

std::vector<std::string> read_names(const fs::path &file, Errors &errors) {
    std::vector<std::string> names;
    std::istringstream in(read_file(file, errors));
    for (std::string line; std::getline(in, line);)
        if (!line.empty() &&
            (std::isalpha(static_cast<unsigned char>(line[0])) || line[0] == '_')) {
            line.erase(line.find_last_not_of(" \t\r") + 1);
            names.push_back(line);
        }
    return names;
}

// ---- Writing: one template per file ----

constexpr const char *kGenerated =
    "Generated from platform/calls.txt by tools/platform-calls: do not edit.";

std::string c_type(const Arg &a) {
    switch (a.kind) {
    case ArgKind::Int:
        return "int";
    case ArgKind::Uint:
        return "unsigned";
    case ArgKind::Ushort:
        return "unsigned short";
    case ArgKind::Fmt:
        return "const char *";
    default:
        return "void *";
    }
}

std::string result_type(const Call &c) {
    switch (c.result) {
    case Result::Int:
        return "int";
    case Result::Void:
        return "void";
    case Result::Ptr:
        return "void *";
    default:
        return "data";
    }
}

std::string includes(const std::vector<std::string> &headers) {
    std::string text;
    for (const std::string &h : headers) text += "#include \"" + h + "\"\n";
    return text;
}

// The lines of the calls that keep, each line made by line.
template <class Keep, class Line>
std::string lines_of(const std::vector<Call> &calls, Keep keep, Line line) {
    std::string text;
    for (const Call &c : calls)
        if (keep(c)) text += line(c);
    return text;
}

// The files written, by name, and the errors met making them.
struct Output {
    std::map<std::string, std::string> files;
    Errors errors;

    void add(const std::string &name, const std::string &form,
             const std::map<std::string, std::string> &values) {
        Filled f = fill(name, form, values);
        if (!f.error.empty()) errors.push_back(f.error);
        files[name] += f.text;
    }
};

// The recording build's wrapper of one call: an entry point in front of the module's export, or a
// --wrap wrapper in front of the platform's import, which records the call when recording is on.
// The recording path is a function of its own, so that with recording off the entry point is the
// one branch and the call, without the record's stack frame.
constexpr const char *kWrapperForm = R"(
extern "C" @RTYPE@ @REAL@(@DECLARED@);
namespace {
__attribute__((noinline)) @RTYPE@ recorded_@NAME@(@RECORD_PARAMS@) {
    Call call(@KIND@, @INDEX@);
@ENTRY@    @RTYPE@ const result = @CALL_REAL@;
@AFTER_REAL@@LEAVE@    call.finish(result);
    return result;
}
}  // namespace
extern "C" @VISIBILITY@@RTYPE@ @ENTRY_NAME@(@DECLARED@) {
@VA_START@    @RTYPE@ result;
    if (!enabled()) {
        result = @CALL_REAL@;
@AFTER_REAL@    } else {
        result = recorded_@NAME@(@RECORD_ARGS@);
    }
@VA_END@@AFTER@    return result;
}
)";
constexpr const char *kVoidWrapperForm = R"(
extern "C" void @REAL@(@DECLARED@);
namespace {
__attribute__((noinline)) void recorded_@NAME@(@RECORD_PARAMS@) {
    Call call(@KIND@, @INDEX@);
@ENTRY@    @CALL_REAL@;
@AFTER_REAL@@LEAVE@    call.finish(int64_t{0});
}
}  // namespace
extern "C" @VISIBILITY@void @ENTRY_NAME@(@DECLARED@) {
@VA_START@    if (!enabled()) {
        @CALL_REAL@;
@AFTER_REAL@    } else {
        recorded_@NAME@(@RECORD_ARGS@);
    }
@VA_END@@AFTER@}
)";

constexpr const char *kRecorderForm = R"(// @GENERATED@
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

@INCLUDES@#include "recording/recorder/recorder.h"

namespace ispctl::recording {
extern const AddressPair kExportPairs[];
extern const int kExportPairCount;
extern const AddressPair kDescriptorPairs[];
extern const int kDescriptorPairCount;
}  // namespace ispctl::recording

using namespace ispctl::recording;
@WRAPPERS@
namespace ispctl::recording {

const char *const kFunctionNames[] = {
@NAMES@
};
const uint16_t kFunctionCount = sizeof kFunctionNames / sizeof kFunctionNames[0];

const AddressPair kExportPairs[] = {
@EXPORT_PAIRS@};
const int kExportPairCount = sizeof kExportPairs / sizeof kExportPairs[0];

// Platform functions whose address the module stores: the wrapper's address goes back to the
// platform's own, so the records the host and the SDK see hold what the normal build holds.
const AddressPair kDescriptorPairs[] = {
@DESCRIPTOR_PAIRS@    {nullptr, nullptr},
};
const int kDescriptorPairCount = sizeof kDescriptorPairs / sizeof kDescriptorPairs[0] - 1;

}  // namespace ispctl::recording
)";

// The values of one call's wrapper template.
std::map<std::string, std::string> wrapper_values(const Call &c, int index, Errors &errors) {
    const std::string real = (c.import ? "__real_" : "__ispctl_") + c.name;
    std::vector<std::string> params, forward;
    std::string entry, leave, fmt_arg, previous;
    int recorded = 0, table_words = 0;
    for (std::size_t i = 0; i < c.args.size(); ++i) {
        const Arg &arg = c.args[i];
        const std::string a = "a" + std::to_string(i);
        const std::string rec = std::to_string(recorded);
        if (arg.is_value()) {
            entry += "    call.arg(static_cast<int64_t>(" + a + "));\n";
            ++recorded;
        } else if (arg.kind == ArgKind::Ptr) {
            entry += "    call.arg(" + a + ");\n";
            ++recorded;
        } else if (arg.kind == ArgKind::Fmt) {
            fmt_arg = a;
            entry += "    call.text(" + a + ", args);\n";
        } else {
            const Size size = size_expression(c.name, arg.size, previous);
            if (!size.error.empty()) errors.push_back(size.error);
            if (size.words != 0) table_words = size.words;
            entry += "    call.arg(" + a + ");\n";
            if (arg.read_at_entry())
                entry += "    call.buffer(" + rec + ", kBufferIn, " + a + ", " + size.expression +
                         ");\n";
            if (arg.read_at_return())
                leave += "    call.buffer(" + rec + ", kBufferOut, " + a + ", " + size.expression +
                         ");\n";
            ++recorded;
        }
        params.push_back(c_type(arg) + " " + a);
        forward.push_back(a);
        previous = a;
    }
    for (const Span &s : c.spans)
        leave += "    call.shared_buffer(kResultArg, kBufferResult, result, " + s.bytes +
                 (s.offset.empty() ? "" : ", " + s.offset) + ");\n";
    const std::string param_list = params.empty() ? "void" : join(params, ", ");
    const std::string forward_list = join(forward, ", ");
    std::string call_real = real + "(" + forward_list + ")";
    if (c.variadic()) {
        // The original arguments as words with the same format, or the formatted text.
        const std::vector<std::string> before(forward.begin(), forward.end() - 1);
        const std::string lead = before.empty() ? "" : join(before, ", ") + ", ";
        std::vector<std::string> words;
        for (int w = 0; w < 16; ++w) words.push_back("words.word[" + std::to_string(w) + "]");
        call_real = "words.words ? " + real + "(" + lead + fmt_arg + ", " + join(words, ", ") +
                    ") : " + real + "(" + lead + "\"%s\", words.text)";
    }
    const std::string record_params =
        c.variadic() ? param_list + ", LogWords &words, va_list args" : param_list;
    return {
        {"RTYPE", result_type(c)},
        {"REAL", real},
        {"NAME", c.name},
        {"ENTRY_NAME", c.import ? "__wrap_" + c.name : c.name},
        {"VISIBILITY", c.import ? "" : "__attribute__((visibility(\"default\"))) "},
        {"DECLARED", c.variadic() ? param_list + ", ..." : param_list},
        {"RECORD_PARAMS", record_params == "void" ? "" : record_params},
        {"RECORD_ARGS", c.variadic() ? forward_list + ", words, args" : forward_list},
        {"KIND", c.import ? "kKindImport" : "kKindExport"},
        {"INDEX", std::to_string(index)},
        {"ENTRY", entry},
        {"LEAVE", leave},
        {"CALL_REAL", call_real},
        {"AFTER_REAL",
         c.has_hook("table")
             ? "    if (result != nullptr) patch_table(static_cast<void **>(result), " +
                   std::to_string(table_words) + ", kExportPairs, kExportPairCount);\n"
             : ""},
        {"AFTER", c.has_hook("flush") ? "    flush_stopped();\n" : ""},
        {"VA_START", c.variadic() ? "    va_list args;\n    va_start(args, " + fmt_arg +
                                        ");\n    LogWords words;\n    collect_log_words(words, " +
                                        fmt_arg + ", args);\n"
                                  : ""},
        {"VA_END", c.variadic() ? "    va_end(args);\n" : ""},
    };
}

void write_recorder(Output &out, const std::vector<Call> &calls,
                    const std::vector<std::string> &headers) {
    Output wrappers;
    std::vector<std::string> names;
    std::string pairs, descriptor, renames, wraps;
    int index = 0;
    for (const Call &c : calls) {
        if (!c.wrapped()) continue;
        const std::map<std::string, std::string> values = wrapper_values(c, index++, out.errors);
        wrappers.add("wrappers", c.result == Result::Void ? kVoidWrapperForm : kWrapperForm,
                     values);
        names.push_back("    \"" + c.name + "\",");
        if (c.import) {
            wraps += "-Wl,--wrap=" + c.name + "\n";
        } else {
            renames += c.name + " __ispctl_" + c.name + "\n";
            pairs += "    {reinterpret_cast<void *>(&__ispctl_" + c.name +
                     "), reinterpret_cast<void *>(&" + c.name + ")},\n";
        }
        if (c.has_hook("descriptor"))
            descriptor += "    {reinterpret_cast<void *>(&__wrap_" + c.name +
                          "), reinterpret_cast<void *>(&__real_" + c.name + ")},\n";
    }
    out.errors.insert(out.errors.end(), wrappers.errors.begin(), wrappers.errors.end());
    out.add("recorder_wrappers.cpp", kRecorderForm,
            {{"GENERATED", kGenerated},
             {"INCLUDES", includes(headers)},
             {"WRAPPERS", wrappers.files["wrappers"]},
             {"NAMES", join(names, "\n")},
             {"EXPORT_PAIRS", pairs},
             {"DESCRIPTOR_PAIRS", descriptor}});
    out.add("recorder_renames.txt", "@RENAMES@", {{"RENAMES", renames}});
    out.add("recorder_wraps.rsp", "@WRAPS@", {{"WRAPS", wraps}});
}

constexpr const char *kImportsForm =
    R"(# Every name the module may import from its platform (host, ISP SDK, sensor driver).
# The symbol check fails on any other undefined symbol that is not from the C library or libm.
# Generated from platform/calls.txt by tools/platform-calls (target platform-calls-update).
@NAMES@)";

// The plain lists, one name a line.
void write_lists(Output &out, const std::vector<Call> &calls) {
    const auto import = [](const Call &c) { return c.import; };
    out.add("imports.txt", kImportsForm,
            {{"NAMES", lines_of(calls, import, [](const Call &c) { return c.name + "\n"; })}});
    out.add("import_threads.txt", "@ROWS@", {{"ROWS", lines_of(calls, import, [](const Call &c) {
                                                  return c.name + " " + join(c.threads, ",") + "\n";
                                              })}});
    out.add("locked_calls.txt", "@NAMES@",
            {{"NAMES", lines_of(
                           calls, [](const Call &c) { return c.lock == Lock::Required; },
                           [](const Call &c) { return c.name + "\n"; })}});
}

constexpr const char *kSimNamesForm = R"(// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// @GENERATED@
// The names of the module's platform imports, and of those that are the host's services.
#include "sim/platform_names.h"

namespace sim::detail {

namespace {
constexpr const char *kImports[] = {
@IMPORTS@};
constexpr const char *kHostServices[] = {
@HOST_SERVICES@};
}  // namespace

Names platform_imports() { return {kImports, sizeof kImports / sizeof kImports[0]}; }

Names host_service_defaults() { return {kHostServices, sizeof kHostServices / sizeof kHostServices[0]}; }

bool is_platform_import(std::string_view name) {
    for (const char *import : kImports)
        if (name == import) return true;
    return false;
}

}  // namespace sim::detail
)";

constexpr const char *kVcamImportsForm = R"(// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// @GENERATED@
// Every platform function the module may import.
#include "tools/ispctl-sim/scenario/checks.h"

namespace ispctl::vcam {

const std::vector<std::string> &platform_imports() {
    static const std::vector<std::string> names = {
@IMPORTS@    };
    return names;
}

}  // namespace ispctl::vcam
)";

constexpr const char *kCallKindsForm = R"(// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// @GENERATED@
// Each call between the module and its host or platform, its result's kind and, for each of
// its arguments, whether it is a plain value (v) or an address (a).
#include "tools/ispctl-sim/camera/call_kinds.h"

namespace ispctl::vcam {

const std::map<std::string, std::string> &call_kinds() {
    static const std::map<std::string, std::string> table = {
@KINDS@    };
    return table;
}

}  // namespace ispctl::vcam
)";

// The simulator's and the virtual camera's lists, as C++ sources.
void write_tool_lists(Output &out, const std::vector<Call> &calls) {
    const auto quoted = [](const std::string &indent) {
        return [indent](const Call &c) { return indent + "\"" + c.name + "\",\n"; };
    };
    const auto import = [](const Call &c) { return c.import; };
    out.add("sim_platform_names.cpp", kSimNamesForm,
            {{"GENERATED", kGenerated},
             {"IMPORTS", lines_of(calls, import, quoted("    "))},
             {"HOST_SERVICES",
              lines_of(
                  calls, [](const Call &c) { return c.import && c.group == "host"; },
                  quoted("    "))}});
    out.add("vcam_imports.cpp", kVcamImportsForm,
            {{"GENERATED", kGenerated}, {"IMPORTS", lines_of(calls, import, quoted("        "))}});
    // Each call's result kind (i int, v void, a address), a colon, one letter per argument (v a
    // value, a an address).
    const auto kinds = [](const Call &c) {
        std::string k = c.result == Result::Int ? "i:" : c.result == Result::Void ? "v:" : "a:";
        for (const Arg &a : c.args) k += a.is_value() ? "v" : "a";
        return "        {\"" + c.name + "\", \"" + k + "\"},\n";
    };
    out.add("vcam_call_kinds.cpp", kCallKindsForm,
            {{"GENERATED", kGenerated},
             {"KINDS", lines_of(
                           calls, [](const Call &c) { return c.wrapped(); }, kinds)}});
}

// The C type of a pointer to the function as the table describes it.
std::string function_pointer_type(const Call &c) {
    std::vector<std::string> params;
    for (const Arg &a : c.args) params.push_back(a.type.empty() ? c_type(a) : a.type + " *");
    if (c.variadic()) params.push_back("...");
    return result_type(c) + " (*)(" + (params.empty() ? "void" : join(params, ", ")) + ")";
}

constexpr const char *kTableCheckForm = R"(// @GENERATED@
// Compiles only when every platform header declares each import as the table does, and each record is of the table's size.
#include <stdint.h>

#include <type_traits>

@INCLUDES@
// The log services' printf attribute is no part of their type.
#pragma GCC diagnostic ignored "-Wignored-attributes"

@ASSERTS@)";

constexpr const char *kAbiImportsForm = R"(/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026 The ispctl authors */
/* @GENERATED@
 * The module's platform imports as its platform headers declare them, for the ABI baseline.
 * One exported variable whose type has a member per import, of the type of a pointer to it,
 * so that abidw writes every import's signature and the records they take; the variable itself
 * is all zero and refers to nothing. */
#include "ispctl/platform/host_services.h"
#include "ispctl/platform/isp_sdk.h"
#include "ispctl/platform/sensor_driver.h"
#include "ispctl/platform/sysinfo.h"

struct IspctlPlatformImports {
@MEMBERS@};

__attribute__((visibility("default"))) const struct IspctlPlatformImports ispctl_platform_imports;
)";

void write_checks(Output &out, const std::vector<Call> &calls,
                  const std::vector<std::string> &headers) {
    std::string asserts, members;
    for (const Call &c : calls) {
        if (!c.import) continue;
        members += "    __typeof__(&" + c.name + ") " + c.name + ";\n";
        asserts += "static_assert(std::is_same_v<decltype(&" + c.name + "), " +
                   function_pointer_type(c) + ">,\n              \"platform/calls.txt line " +
                   std::to_string(c.line) + ": " + c.header + " declares " + c.name +
                   " otherwise\");\n";
        for (const Arg &a : c.args) {
            if (a.type.empty() || a.type == "void" || a.type == "char") continue;
            const Size size = size_expression(c.name, a.size, "");
            if (!size.error.empty()) out.errors.push_back(size.error);
            asserts +=
                "static_assert(sizeof(" + a.type + ") == " +
                (size.words ? std::to_string(size.words) + "u * sizeof(void *)" : size.expression) +
                ", \"platform/calls.txt line " + std::to_string(c.line) + ": " + a.type +
                " is not of " + a.size + " bytes\");\n";
        }
    }
    out.add("table_check.cpp", kTableCheckForm,
            {{"GENERATED", kGenerated}, {"INCLUDES", includes(headers)}, {"ASSERTS", asserts}});
    out.add("abi_platform_imports.c", kAbiImportsForm,
            {{"GENERATED", kGenerated}, {"MEMBERS", members}});
}

constexpr const char *kCallTableForm = R"(// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// @GENERATED@
// Every call between the module and its platform or host, with its facts.
#include "base/call_facts.h"

namespace ispctl::base {

constexpr CallFacts kCallTable[] = {
@ROWS@};
constexpr std::size_t kCallCount = sizeof kCallTable / sizeof kCallTable[0];
constexpr std::uint16_t kCallsByName[] = {
@BY_NAME@};
static_assert(sizeof kCallsByName / sizeof kCallsByName[0] == kCallCount);

}  // namespace ispctl::base
)";

// The tools' table of every call's facts, in the table's order, and its order by name.
void write_call_table(Output &out, const std::vector<Call> &calls) {
    static const std::map<ArgKind, std::string> arg_kinds = {
        {ArgKind::Int, "Int"}, {ArgKind::Uint, "Uint"},  {ArgKind::Ushort, "Ushort"},
        {ArgKind::Ptr, "Ptr"}, {ArgKind::Fmt, "Fmt"},    {ArgKind::In, "In"},
        {ArgKind::Out, "Out"}, {ArgKind::InOut, "InOut"}};
    static const std::map<std::string, std::string> thread_bits = {{"host", "kOnHost"},
                                                                   {"run", "kOnRun"},
                                                                   {"adaptive", "kOnAdaptive"},
                                                                   {"watcher", "kOnWatcher"},
                                                                   {"any", "kOnAny"}};
    std::string rows;
    for (const Call &c : calls) {
        std::vector<std::string> threads, flags, args;
        for (const std::string &t : c.threads)
            if (thread_bits.count(t)) threads.push_back(thread_bits.at(t));
        if (c.wrapped()) flags.push_back("kWrapped");
        if (c.has_flag("loader")) flags.push_back("kLoader");
        if (c.has_flag("role")) flags.push_back("kNamesThread");
        if (c.has_flag("step")) flags.push_back("kStep");
        for (const Arg &a : c.args)
            args.push_back("{ArgKind::" + arg_kinds.at(a.kind) + ", \"" + a.type + "\", \"" +
                           a.size + "\"}");
        if (c.args.size() > 8) out.errors.push_back(c.name + ": more than 8 arguments");
        const std::string result = c.result == Result::Int    ? "Int"
                                   : c.result == Result::Void ? "Void"
                                   : c.result == Result::Ptr  ? "Ptr"
                                                              : "Data";
        const std::string lock = c.lock == Lock::Required ? "Required"
                                 : c.lock == Lock::Held   ? "Held"
                                                          : "None";
        rows += "    {\"" + c.name + "\", " + (c.import ? "Side::Platform" : "Side::Host") +
                ", \"" + c.group + "\", ResultKind::" + result + ", " +
                (threads.empty() ? "0" : join(threads, " | ")) + ", LockUse::" + lock + ", " +
                (flags.empty() ? "0" : join(flags, " | ")) + ", " + std::to_string(c.args.size()) +
                ", {" + join(args, ", ") + "}},\n";
    }
    std::vector<std::size_t> order(calls.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return calls[a].name < calls[b].name; });
    std::string by_name;
    for (std::size_t i : order) by_name += "    " + std::to_string(i) + ",\n";
    out.add("call_table.cpp", kCallTableForm,
            {{"GENERATED", kGenerated}, {"ROWS", rows}, {"BY_NAME", by_name}});
}

// The generator's work: the table read and checked, then every file made; the errors, or none.
Errors generate(const fs::path &source, const fs::path &out_dir, const fs::path &table_path) {
    std::vector<std::string> headers;
    for (const auto &entry : fs::directory_iterator(source / "platform"))
        if (entry.path().extension() == ".h")
            headers.push_back("platform/" + entry.path().filename().string());
    std::sort(headers.begin(), headers.end());

    Table table = read_table(table_path);
    Errors errors = std::move(table.errors);
    const std::map<std::string, std::string> declared = declared_functions(source, headers, errors);
    const std::vector<std::string> exports =
        read_names(source / "include" / "ispctl" / "exports.txt", errors);
    const Errors names = check_names(table.calls, declared, exports);
    errors.insert(errors.end(), names.begin(), names.end());
    if (!errors.empty()) return errors;

    Output out;
    write_lists(out, table.calls);
    write_tool_lists(out, table.calls);
    write_recorder(out, table.calls, headers);
    write_checks(out, table.calls, headers);
    write_call_table(out, table.calls);
    if (!out.errors.empty()) return out.errors;
    fs::create_directories(out_dir);
    for (const auto &[name, text] : out.files)
        if (std::string error = write_file(out_dir / name, text); !error.empty())
            errors.push_back(error);
    return errors;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s SOURCE_DIR OUT_DIR [TABLE]\n", argv[0]);
        return 2;
    }
    const fs::path source = argv[1], out = argv[2];
    const fs::path table = argc == 4 ? fs::path(argv[3]) : source / "platform" / "calls.txt";
    const Errors errors = generate(source, out, table);
    for (const std::string &e : errors) std::fprintf(stderr, "platform calls: %s\n", e.c_str());
    return errors.empty() ? 0 : 1;
}
