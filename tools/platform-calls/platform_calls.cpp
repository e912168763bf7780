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
// Fails, naming what is wrong, on a line it cannot read, a name listed twice, an import that
// its header does not declare, a function a platform header declares that the table misses,
// and an export that include/ispctl/exports.txt does not list, or one it lists that is missing.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Arg {
    std::string kind;  // int, uint, ushort, ptr, fmt, in, out, inout
    std::string type;  // the record type of an in/out/inout argument (empty for an export's)
    std::string size;  // its size as written
};

struct Span {
    std::string offset, bytes;  // C++ expressions
};

struct Call {
    std::string name;
    bool import = false;
    std::string group, header;  // an import's group and header
    std::string result;         // int, void, ptr, data
    std::vector<Span> spans;    // of a ptr result
    std::vector<std::string> span_types;
    std::vector<Arg> args;
    std::string lock;  // required, held or empty
    std::vector<std::string> threads;
    std::vector<std::string> hooks;
    std::vector<std::string> flags;
    int line = 0;

    bool wrapped() const {
        return result != "data" && !(threads.size() == 1 && threads[0] == "none");
    }
    bool has_hook(const std::string &h) const {
        return std::find(hooks.begin(), hooks.end(), h) != hooks.end();
    }
    bool has_flag(const std::string &f) const {
        return std::find(flags.begin(), flags.end(), f) != flags.end();
    }
};

std::vector<std::string> errors;

void fail(const std::string &text) { errors.push_back(text); }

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

std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail("cannot read " + path.string());
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes text to path only when it differs, so that an unchanged table rebuilds nothing.
void write_file(const fs::path &path, const std::string &text) {
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream old;
        if (in) old << in.rdbuf();
        if (in && old.str() == text) return;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) fail("cannot write " + path.string());
}

// ---- Reading the table ----

// A record size as a C++ expression; words: N for a size of N pointer-sized words, else 0.
// previous is the argument before (for cmd(...)).
std::string size_expression(const Call &c, const std::string &size, const std::string &previous,
                            int &words) {
    words = 0;
    if (all_digits(size)) return size + "u";
    if (size.size() > 1 && size.back() == 'w' && all_digits(size.substr(0, size.size() - 1))) {
        words = std::stoi(size.substr(0, size.size() - 1));
        return size.substr(0, size.size() - 1) + "u * static_cast<uint32_t>(sizeof(void *))";
    }
    if (size.rfind("cmd(", 0) == 0 && size.back() == ')') {
        // Cases cmd=size, then the size for any other command, last.
        std::vector<std::string> cases = split(size.substr(4, size.size() - 5), ',');
        if (cases.empty() || !all_digits(cases.back())) {
            fail(c.name + ": command size '" + size + "' ends without a default");
            return "0u";
        }
        std::string expr;
        for (std::size_t i = 0; i + 1 < cases.size(); ++i) {
            const std::vector<std::string> kv = split(cases[i], '=');
            if (kv.size() != 2 || !all_digits(kv[0]) || !all_digits(kv[1])) {
                fail(c.name + ": bad command size '" + size + "'");
                return "0u";
            }
            expr += previous + " == " + kv[0] + "u ? " + kv[1] + "u : ";
        }
        return "(" + expr + cases.back() + "u)";
    }
    fail(c.name + ": bad size '" + size + "'");
    return "0u";
}

// SPANS of a ptr@ result: OFFSET+BYTES, BYTES, or TYPE:FIRST..LAST.
void read_spans(Call &c, const std::string &text) {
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
            fail(c.name + ": bad span '" + span + "'");
    }
}

void read_token(Call &c, const std::string &token) {
    static const std::set<std::string> values = {"int", "uint", "ushort", "ptr", "fmt"};
    static const std::set<std::string> thread_names = {"host",    "run", "adaptive",
                                                       "watcher", "any", "none"};
    static const std::set<std::string> flag_names = {"loader", "role", "step"};
    if (token[0] == '!') {
        c.hooks.push_back(token.substr(1));
    } else if (token[0] == '+') {
        c.flags.push_back(token.substr(1));
        if (!flag_names.count(c.flags.back())) fail(c.name + ": bad flag '" + token + "'");
    } else if (token.rfind("lock=", 0) == 0) {
        c.lock = token.substr(5);
        if (c.lock != "required" && c.lock != "held") fail(c.name + ": bad lock '" + c.lock + "'");
    } else if (token.rfind("threads=", 0) == 0) {
        c.threads = split(token.substr(8), ',');
        for (const std::string &t : c.threads)
            if (!thread_names.count(t)) fail(c.name + ": bad thread '" + t + "'");
    } else if (values.count(token)) {
        c.args.push_back({token, "", ""});
    } else {
        const std::vector<std::string> parts = split(token, ':');
        const bool dir =
            !parts.empty() && (parts[0] == "in" || parts[0] == "out" || parts[0] == "inout");
        if (dir && parts.size() == 3 && c.import)
            c.args.push_back({parts[0], parts[1], parts[2]});
        else if (dir && parts.size() == 2 && !c.import)
            c.args.push_back({parts[0], "", parts[1]});
        else
            fail(c.name + ": bad argument '" + token + "'");
        int words = 0;
        if (!c.args.empty() && c.args.back().kind[0] != 'p' && !c.args.back().size.empty())
            size_expression(c, c.args.back().size, "a", words);  // refuses a bad size here
    }
}

Call read_row(const std::vector<std::string> &tokens, bool import, const std::string &group,
              const std::string &header, int line) {
    Call c;
    c.name = tokens[0];
    c.import = import;
    c.group = group;
    c.header = header;
    c.line = line;
    const std::string result = tokens.size() > 1 ? tokens[1] : "";
    if (result.rfind("ptr@", 0) == 0) {
        c.result = "ptr";
        read_spans(c, result.substr(4));
    } else if (result == "int" || result == "void" || result == "ptr" ||
               (result == "data" && !import)) {
        c.result = result;
    } else {
        fail(c.name + ": bad result '" + result + "'");
    }
    for (std::size_t i = 2; i < tokens.size(); ++i) read_token(c, tokens[i]);
    if (import && c.threads.empty()) fail(c.name + ": an import needs threads=");
    if (!import && (!c.threads.empty() || !c.lock.empty() || !c.flags.empty()))
        fail(c.name + ": threads, lock and flags are facts of imports");
    if (c.has_flag("role") &&
        !(c.threads.size() == 1 &&
          (c.threads[0] == "run" || c.threads[0] == "adaptive" || c.threads[0] == "watcher")))
        fail(c.name + ": +role needs one module thread (run, adaptive or watcher)");
    if (c.has_flag("step") && c.lock != "required")
        fail(c.name + ": +step needs lock=required");
    return c;
}

std::vector<Call> read_table(const fs::path &table) {
    std::vector<Call> calls;
    std::istringstream in(read_file(table));
    std::string line, group, header;
    bool import = false, in_section = false;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string t; words >> t;) tokens.push_back(t);
        if (tokens.empty() || tokens[0][0] == '#') continue;
        if (tokens[0] == "[imports" && tokens.size() == 3 && tokens[2].back() == ']') {
            import = in_section = true;
            group = tokens[1];
            header = tokens[2].substr(0, tokens[2].size() - 1);
        } else if (tokens[0] == "[exports]" && tokens.size() == 1) {
            import = false;
            in_section = true;
        } else if (!in_section) {
            fail(table.string() + ":" + std::to_string(number) + ": a call before any section");
        } else {
            calls.push_back(read_row(tokens, import, group, header, number));
        }
    }
    return calls;
}

// ---- Checking it against the headers and the export list ----

// Every function the platform headers declare (a line that starts with its result type), by name:
// the header it is in.
std::map<std::string, std::string> declared_functions(const fs::path &source,
                                                      const std::vector<std::string> &headers) {
    static const std::regex declaration(
        R"(^(?:const\s+)?(?:unsigned\s+)?(?:int|void|char|short|long|unsigned)\s*\**\s*([A-Za-z_]\w*)\s*\(.*)");
    std::map<std::string, std::string> found;
    for (const std::string &h : headers) {
        std::istringstream in(read_file(source / h));
        std::smatch m;
        for (std::string line; std::getline(in, line);)
            if (std::regex_match(line, m, declaration)) found[m[1].str()] = h;
    }
    return found;
}

void check_names(const std::vector<Call> &calls, const std::map<std::string, std::string> &declared,
                 const std::vector<std::string> &exports) {
    std::set<std::string> seen;
    for (const Call &c : calls) {
        if (!seen.insert(c.name).second) fail(c.name + " is listed twice");
        if (c.import) {
            const auto d = declared.find(c.name);
            if (d == declared.end())
                fail(c.name + ": not declared in " + c.header);
            else if (d->second != c.header)
                fail(c.name + ": declared in " + d->second + ", listed under " + c.header);
        } else if (std::find(exports.begin(), exports.end(), c.name) == exports.end()) {
            fail(c.name + " is listed as an export but is not in include/ispctl/exports.txt");
        }
    }
    std::vector<std::string> missing;
    for (const auto &[name, header] : declared)
        if (!seen.count(name)) missing.push_back(name + " (" + header + ")");
    for (const std::string &name : exports)
        if (!seen.count(name)) missing.push_back(name + " (include/ispctl/exports.txt)");
    if (!missing.empty()) fail("platform/calls.txt has no line for: " + join(missing, ", "));
}

std::vector<std::string> read_names(const fs::path &file) {
    std::vector<std::string> names;
    std::istringstream in(read_file(file));
    for (std::string line; std::getline(in, line);)
        if (!line.empty() &&
            (std::isalpha(static_cast<unsigned char>(line[0])) || line[0] == '_')) {
            line.erase(line.find_last_not_of(" \t\r") + 1);
            names.push_back(line);
        }
    return names;
}

// ---- Writing ----

const char *const kGenerated =
    "Generated from platform/calls.txt by tools/platform-calls: do not edit.";

std::string c_type(const Arg &a) {
    if (a.kind == "int") return "int";
    if (a.kind == "uint") return "unsigned";
    if (a.kind == "ushort") return "unsigned short";
    if (a.kind == "fmt") return "const char *";
    return "void *";
}

std::string result_type(const Call &c) { return c.result == "ptr" ? "void *" : c.result; }

std::string includes(const std::vector<std::string> &headers) {
    std::string text;
    for (const std::string &h : headers) text += "#include \"" + h + "\"\n";
    return text;
}

// One call's wrapper pieces.
struct Pieces {
    std::string params, forward, entry, leave, fmt_arg, call_real;
    std::vector<std::string> forward_list;
    bool variadic = false;
    int table_words = 0;
};

Pieces wrapper_pieces(const Call &c, const std::string &real) {
    Pieces p;
    std::vector<std::string> params;
    int recorded = 0;
    std::string previous;
    for (std::size_t i = 0; i < c.args.size(); ++i) {
        const Arg &arg = c.args[i];
        const std::string a = "a" + std::to_string(i);
        const std::string rec = std::to_string(recorded);
        if (arg.kind == "int" || arg.kind == "uint" || arg.kind == "ushort") {
            p.entry += "    call.arg(static_cast<int64_t>(" + a + "));\n";
            ++recorded;
        } else if (arg.kind == "ptr") {
            p.entry += "    call.arg(" + a + ");\n";
            ++recorded;
        } else if (arg.kind == "fmt") {
            p.variadic = true;
            p.fmt_arg = a;
            p.entry += "    call.text(" + a + ", args);\n";
        } else {
            int words = 0;
            const std::string size = size_expression(c, arg.size, previous, words);
            if (words != 0) p.table_words = words;
            p.entry += "    call.arg(" + a + ");\n";
            if (arg.kind.find("in") != std::string::npos)
                p.entry += "    call.buffer(" + rec + ", kBufferIn, " + a + ", " + size + ");\n";
            if (arg.kind.find("out") != std::string::npos)
                p.leave += "    call.buffer(" + rec + ", kBufferOut, " + a + ", " + size + ");\n";
            ++recorded;
        }
        params.push_back(c_type(arg) + " " + a);
        p.forward_list.push_back(a);
        previous = a;
    }
    for (const Span &s : c.spans)
        p.leave += "    call.shared_buffer(kResultArg, kBufferResult, result, " + s.bytes +
                   (s.offset.empty() ? "" : ", " + s.offset) + ");\n";
    p.params = params.empty() ? "void" : join(params, ", ");
    p.forward = join(p.forward_list, ", ");
    if (p.variadic) {
        // The original arguments as words with the same format, or the formatted text.
        std::vector<std::string> before(p.forward_list.begin(), p.forward_list.end() - 1);
        const std::string lead = before.empty() ? "" : join(before, ", ") + ", ";
        std::vector<std::string> words;
        for (int w = 0; w < 16; ++w) words.push_back("words.word[" + std::to_string(w) + "]");
        p.call_real = "words.words ? " + real + "(" + lead + p.fmt_arg + ", " + join(words, ", ") +
                      ") : " + real + "(" + lead + "\"%s\", words.text)";
    } else {
        p.call_real = real + "(" + p.forward + ")";
    }
    return p;
}

std::string wrapper(const Call &c, int index) {
    const std::string real = (c.import ? "__real_" : "__ispctl_") + c.name;
    const std::string entry_name = c.import ? "__wrap_" + c.name : c.name;
    const std::string visibility = c.import ? "" : "__attribute__((visibility(\"default\"))) ";
    const Pieces p = wrapper_pieces(c, real);
    const std::string rtype = result_type(c);
    const std::string declared = p.variadic ? p.params + ", ..." : p.params;
    const std::string after_real =
        c.has_hook("table")
            ? "    if (result != nullptr) patch_table(static_cast<void **>(result), " +
                  std::to_string(p.table_words) + ", kExportPairs, kExportPairCount);\n"
            : "";
    const std::string after = c.has_hook("flush") ? "    flush_stopped();\n" : "";
    const bool is_void = rtype == "void";
    const std::string store = is_void ? "" : rtype + " const result = ";
    const std::string finish = is_void ? "call.finish(int64_t{0})" : "call.finish(result)";
    const std::string give = is_void ? "" : "    return result;\n";
    // The recording path is a function of its own, so that with recording off the entry point
    // is the one branch and the call, without the record's stack frame.
    std::string record_params =
        p.variadic ? p.params + ", LogWords &words, va_list args" : p.params;
    if (record_params == "void") record_params = "";
    const std::string record_args = p.variadic ? p.forward + ", words, args" : p.forward;

    std::string code = "\nextern \"C\" " + rtype + " " + real + "(" + declared + ");\n";
    code += "namespace {\n__attribute__((noinline)) " + rtype + " recorded_" + c.name + "(" +
            record_params + ") {\n";
    code += "    Call call(" + std::string(c.import ? "kKindImport" : "kKindExport") + ", " +
            std::to_string(index) + ");\n" + p.entry;
    code += "    " + store + p.call_real + ";\n" + after_real + p.leave + "    " + finish + ";\n" +
            give + "}\n}  // namespace\n";
    code += "extern \"C\" " + visibility + rtype + " " + entry_name + "(" + declared + ") {\n";
    if (p.variadic) {
        code += "    va_list args;\n    va_start(args, " + p.fmt_arg + ");\n";
        code += "    LogWords words;\n    collect_log_words(words, " + p.fmt_arg + ", args);\n";
    }
    if (is_void) {
        code += "    if (!enabled()) {\n        " + p.call_real + ";\n" + after_real +
                "    } else {\n        recorded_" + c.name + "(" + record_args + ");\n    }\n";
    } else {
        code += "    " + rtype +
                " result;\n    if (!enabled()) {\n        result = " + p.call_real + ";\n";
        code += after_real + "    } else {\n        result = recorded_" + c.name + "(" +
                record_args + ");\n    }\n";
    }
    if (p.variadic) code += "    va_end(args);\n";
    return code + after + give + "}\n";
}

void write_recorder(const fs::path &out, const std::vector<Call> &calls,
                    const std::vector<std::string> &headers) {
    std::string code, names, pairs, descriptor, renames, wraps;
    int index = 0;
    for (const Call &c : calls) {
        if (!c.wrapped()) continue;
        code += wrapper(c, index++);
        names += std::string(names.empty() ? "" : "\n") + "    \"" + c.name + "\",";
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
    std::string text =
        std::string("// ") + kGenerated +
        "\n#include <stdarg.h>\n#include <stddef.h>\n#include <stdint.h>\n\n" + includes(headers) +
        "#include \"recording/recorder/recorder.h\"\n\n" +
        "namespace ispctl::recording {\nextern const AddressPair kExportPairs[];\nextern const int "
        "kExportPairCount;\n"
        "extern const AddressPair kDescriptorPairs[];\nextern const int kDescriptorPairCount;\n}  "
        "// namespace ispctl::recording\n\n"
        "using namespace ispctl::recording;\n" +
        code + "\nnamespace ispctl::recording {\n\nconst char *const kFunctionNames[] = {\n" + names +
        "\n};\n"
        "const uint16_t kFunctionCount = sizeof kFunctionNames / sizeof kFunctionNames[0];\n\n"
        "const AddressPair kExportPairs[] = {\n" +
        pairs +
        "};\n"
        "const int kExportPairCount = sizeof kExportPairs / sizeof kExportPairs[0];\n\n"
        "// Platform functions whose address the module stores: the wrapper's address goes back to "
        "the\n"
        "// platform's own, so the records the host and the SDK see hold what the normal build "
        "holds.\n"
        "const AddressPair kDescriptorPairs[] = {\n" +
        descriptor +
        "    {nullptr, nullptr},\n};\n"
        "const int kDescriptorPairCount = sizeof kDescriptorPairs / sizeof kDescriptorPairs[0] - "
        "1;\n\n"
        "}  // namespace ispctl::recording\n";
    write_file(out / "recorder_wrappers.cpp", text);
    write_file(out / "recorder_renames.txt", renames);
    write_file(out / "recorder_wraps.rsp", wraps);
}

std::string quoted_list(const std::vector<Call> &calls, const std::string &indent,
                        bool (*keep)(const Call &)) {
    std::string text;
    for (const Call &c : calls)
        if (keep(c)) text += indent + "\"" + c.name + "\",\n";
    return text;
}

bool is_import(const Call &c) { return c.import; }
bool is_host_service(const Call &c) { return c.import && c.group == "host"; }

// The plain lists, one name a line.
void write_lists(const fs::path &out, const std::vector<Call> &calls) {
    std::string imports =
        "# Every name the module may import from its platform (host, ISP SDK, sensor driver).\n"
        "# The symbol check fails on any other undefined symbol that is not from the C library or "
        "libm.\n"
        "# Generated from platform/calls.txt by tools/platform-calls (target "
        "platform-calls-update).\n";
    for (const Call &c : calls)
        if (c.import) imports += c.name + "\n";
    write_file(out / "imports.txt", imports);

    std::string threads;
    for (const Call &c : calls)
        if (c.import) threads += c.name + " " + join(c.threads, ",") + "\n";
    write_file(out / "import_threads.txt", threads);

    std::string locked;
    for (const Call &c : calls)
        if (c.lock == "required") locked += c.name + "\n";
    write_file(out / "locked_calls.txt", locked);
}

// The simulator's and the virtual camera's lists, as C++ sources.
void write_tool_lists(const fs::path &out, const std::vector<Call> &calls) {
    const std::string head =
        "// SPDX-License-Identifier: Apache-2.0\n// Copyright 2026 The ispctl authors\n// ";
    write_file(out / "sim_platform_names.cpp",
               head + kGenerated +
                   "\n// The names of the module's platform imports, and of those that are the "
                   "host's services.\n"
                   "#include \"sim/platform_names.h\"\n\nnamespace sim::detail {\n\nnamespace {\n"
                   "constexpr const char *kImports[] = {\n" +
                   quoted_list(calls, "    ", is_import) +
                   "};\n"
                   "constexpr const char *kHostServices[] = {\n" +
                   quoted_list(calls, "    ", is_host_service) +
                   "};\n"
                   "}  // namespace\n\n"
                   "Names platform_imports() { return {kImports, sizeof kImports / sizeof "
                   "kImports[0]}; }\n\n"
                   "Names host_service_defaults() { return {kHostServices, sizeof kHostServices / "
                   "sizeof kHostServices[0]}; }\n\n"
                   "bool is_platform_import(std::string_view name) {\n    for (const char *import "
                   ": kImports)\n"
                   "        if (name == import) return true;\n    return false;\n}\n\n}  // "
                   "namespace sim::detail\n");

    write_file(out / "vcam_imports.cpp",
               head + kGenerated +
                   "\n// Every platform function the module may import.\n"
                   "#include \"tools/ispctl-sim/scenario/checks.h\"\n\nnamespace ispctl::vcam {\n\n"
                   "const std::vector<std::string> &platform_imports() {\n    static const "
                   "std::vector<std::string> names = {\n" +
                   quoted_list(calls, "        ", is_import) +
                   "    };\n    return names;\n}\n\n}  // namespace ispctl::vcam\n");

    // Each call's result kind (i int, v void, a address), a colon, one letter per argument (v a
    // value, a an address).
    std::string kinds;
    for (const Call &c : calls) {
        if (!c.wrapped()) continue;
        std::string k = c.result == "int" ? "i:" : c.result == "void" ? "v:" : "a:";
        for (const Arg &a : c.args)
            k += (a.kind == "int" || a.kind == "uint" || a.kind == "ushort") ? "v" : "a";
        kinds += "        {\"" + c.name + "\", \"" + k + "\"},\n";
    }
    write_file(out / "vcam_call_kinds.cpp",
               head + kGenerated +
                   "\n// Each call between the module and its host or platform, its result's kind "
                   "and, for each of\n"
                   "// its arguments, whether it is a plain value (v) or an address (a).\n"
                   "#include \"tools/ispctl-sim/camera/call_kinds.h\"\n\nnamespace ispctl::vcam {\n\n"
                   "const std::map<std::string, std::string> &call_kinds() {\n    static const "
                   "std::map<std::string, std::string> table = {\n" +
                   kinds + "    };\n    return table;\n}\n\n}  // namespace ispctl::vcam\n");
}

// The tools' table of every call's facts, in the table's order, and its order by name.
void write_call_table(const fs::path &out, const std::vector<Call> &calls) {
    static const std::map<std::string, std::string> arg_kinds = {
        {"int", "Int"}, {"uint", "Uint"}, {"ushort", "Ushort"}, {"ptr", "Ptr"},
        {"fmt", "Fmt"}, {"in", "In"},     {"out", "Out"},       {"inout", "InOut"}};
    static const std::map<std::string, std::string> thread_bits = {
        {"host", "kOnHost"},       {"run", "kOnRun"}, {"adaptive", "kOnAdaptive"},
        {"watcher", "kOnWatcher"}, {"any", "kOnAny"}};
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
        if (c.args.size() > 8) fail(c.name + ": more than 8 arguments");
        const std::string result = c.result == "int"    ? "Int"
                                   : c.result == "void" ? "Void"
                                   : c.result == "ptr"  ? "Ptr"
                                                        : "Data";
        const std::string lock = c.lock == "required" ? "Required"
                                 : c.lock == "held"   ? "Held"
                                                      : "None";
        rows += "    {\"" + c.name + "\", " + (c.import ? "Side::Platform" : "Side::Host") +
                ", \"" + c.group + "\", ResultKind::" + result + ", " +
                (threads.empty() ? "0" : join(threads, " | ")) + ", LockUse::" + lock + ", " +
                (flags.empty() ? "0" : join(flags, " | ")) + ", " +
                std::to_string(c.args.size()) + ", {" + join(args, ", ") + "}},\n";
    }
    std::vector<std::size_t> order(calls.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return calls[a].name < calls[b].name; });
    std::string by_name;
    for (std::size_t i : order) by_name += "    " + std::to_string(i) + ",\n";
    write_file(out / "call_table.cpp",
               "// SPDX-License-Identifier: Apache-2.0\n// Copyright 2026 The ispctl authors\n// " +
                   std::string(kGenerated) +
                   "\n// Every call between the module and its platform or host, with its facts.\n"
                   "#include \"base/call_facts.h\"\n\nnamespace ispctl::base {\n\n"
                   "constexpr CallFacts kCallTable[] = {\n" + rows +
                   "};\nconstexpr std::size_t kCallCount = sizeof kCallTable / sizeof "
                   "kCallTable[0];\n"
                   "constexpr std::uint16_t kCallsByName[] = {\n" + by_name +
                   "};\nstatic_assert(sizeof kCallsByName / sizeof kCallsByName[0] == "
                   "kCallCount);\n\n}  // namespace ispctl::base\n");
}

// The C type of a pointer to the function as the table describes it.
std::string function_pointer_type(const Call &c) {
    std::vector<std::string> params;
    for (const Arg &a : c.args) params.push_back(a.type.empty() ? c_type(a) : a.type + " *");
    const bool variadic = !c.args.empty() && c.args.back().kind == "fmt";
    if (variadic) params.push_back("...");
    return result_type(c) + " (*)(" + (params.empty() ? "void" : join(params, ", ")) + ")";
}

void write_checks(const fs::path &out, const std::vector<Call> &calls,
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
            int words = 0;
            const std::string size = size_expression(c, a.size, "", words);
            asserts += "static_assert(sizeof(" + a.type +
                       ") == " + (words ? std::to_string(words) + "u * sizeof(void *)" : size) +
                       ", \"platform/calls.txt line " + std::to_string(c.line) + ": " + a.type +
                       " is not of " + a.size + " bytes\");\n";
        }
    }
    write_file(out / "table_check.cpp",
               "// " + std::string(kGenerated) +
                   "\n// Compiles only when every platform header declares each "
                   "import as the table does, and each record is of the table's size.\n#include "
                   "<stdint.h>\n\n#include <type_traits>\n\n" +
                   includes(headers) +
                   "\n// The log services' printf attribute is no part of their type.\n"
                   "#pragma GCC diagnostic ignored \"-Wignored-attributes\"\n\n" +
                   asserts);
    write_file(
        out / "abi_platform_imports.c",
        "/* SPDX-License-Identifier: Apache-2.0 */\n/* Copyright 2026 The ispctl authors */\n/* " +
            std::string(kGenerated) +
            "\n * The module's platform imports as its platform headers declare them, for the ABI "
            "baseline.\n"
            " * One exported variable whose type has a member per import, of the type of a pointer "
            "to it,\n"
            " * so that abidw writes every import's signature and the records they take; the "
            "variable itself\n"
            " * is all zero and refers to nothing. */\n" +
            "#include \"ispctl/platform/host_services.h\"\n#include \"ispctl/platform/isp_sdk.h\"\n"
            "#include \"ispctl/platform/sensor_driver.h\"\n#include "
            "\"ispctl/platform/sysinfo.h\"\n\n"
            "struct IspctlPlatformImports {\n" +
            members +
            "};\n\n"
            "__attribute__((visibility(\"default\"))) const struct IspctlPlatformImports "
            "ispctl_platform_imports;\n");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s SOURCE_DIR OUT_DIR [TABLE]\n", argv[0]);
        return 2;
    }
    const fs::path source = argv[1], out = argv[2];
    const fs::path table = argc == 4 ? fs::path(argv[3]) : source / "platform" / "calls.txt";
    std::vector<std::string> headers;
    for (const auto &entry : fs::directory_iterator(source / "platform"))
        if (entry.path().extension() == ".h")
            headers.push_back("platform/" + entry.path().filename().string());
    std::sort(headers.begin(), headers.end());

    const std::vector<Call> calls = read_table(table);
    check_names(calls, declared_functions(source, headers),
                read_names(source / "include" / "ispctl" / "exports.txt"));
    if (errors.empty()) {
        fs::create_directories(out);
        write_lists(out, calls);
        write_tool_lists(out, calls);
        write_recorder(out, calls, headers);
        write_checks(out, calls, headers);
        write_call_table(out, calls);
    }
    for (const std::string &e : errors) std::fprintf(stderr, "platform calls: %s\n", e.c_str());
    return errors.empty() ? 0 : 1;
}
