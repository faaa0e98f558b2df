// The parser the header check runs (through ccache) in place of the build's compiler.
//
// Most of the time a header takes to parse on its own goes to the Qt and standard headers it
// includes, the same few for hundreds of headers. This parser therefore loads those from a
// precompiled header, chosen per header so that it holds only headers the checked header includes
// itself (directly or through the project's own headers). A precompiled header can then make
// nothing visible that the header would not see on its own, so a missing include still fails the
// check; the one thing it cannot catch is a header that uses a name above the include line that
// brings it in.
//
// Everything else passes straight to clang++: the preprocessing ccache may ask for, and
// "--version", which ccache hashes (with this parser's own digest) to tell compilers apart. A
// check that fails with a precompiled header is parsed again without one, so that the error shown
// is the header's own and a stale precompiled header can never fail the build. The dependency
// file names the headers the precompiled header stands for instead of the precompiled header
// itself, as a check without one would, so that rebuilding a precompiled header neither re-runs
// the checks nor keeps ccache from finding them in another build folder.
//
// Written in C++ rather than as a script: it runs once per header, and an interpreter's start
// would cost a good part of what the precompiled headers save.

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef KV_HEADER_CHECK_DIGEST
#define KV_HEADER_CHECK_DIGEST "unknown"
#endif

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct MenuEntry {
    const char* name;
    std::vector<std::string> headers;
};

// An entry is used for a header only when every one of its headers (compared by file name, as
// <QtCore/QString> and <QString> name one header) is among those the checked header includes; the
// one with most headers wins, the first among equals.
const std::vector<MenuEntry>& menu() {
    static const std::vector<MenuEntry> entries = {
        {"dlg_full", {"QtWidgets/QDialog", "QtCore/QStringList", "functional", "vector", "memory",
                      "QtCore/QVariant", "QtCore/QHash"}},
        {"dlg_std", {"QtWidgets/QDialog", "QtCore/QStringList", "functional", "vector", "memory"}},
        {"dlg", {"QtWidgets/QDialog"}},
        {"image", {"QtGui/QImage", "QtCore/QString", "QtCore/QStringList"}},
        {"core_var", {"QtCore/QString", "QtCore/QStringList", "functional", "vector", "memory",
                      "QtCore/QByteArray", "QtCore/QVariant"}},
        {"core_full", {"QtCore/QString", "QtCore/QStringList", "functional", "vector", "memory",
                       "QtCore/QByteArray"}},
        {"core_fvm", {"QtCore/QString", "QtCore/QStringList", "functional", "vector", "memory"}},
        {"core_fv", {"QtCore/QString", "QtCore/QStringList", "functional", "vector"}},
        {"core_f", {"QtCore/QString", "QtCore/QStringList", "functional"}},
        {"core_list", {"QtCore/QString", "QtCore/QStringList"}},
        {"core_vm", {"QtCore/QString", "vector", "memory"}},
        {"core", {"QtCore/QString"}},
        {"std", {"functional", "vector", "memory"}},
        {"gtest", {"gtest/gtest.h", "QtCore/QString"}},
    };
    return entries;
}

std::string fileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string clang() {
    const char* given = std::getenv("KV_HEADER_CHECK_CLANG");
    return given && *given ? given : "clang++";
}

int run(const std::vector<std::string>& args, const std::string& output = {}) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return 127;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return 127;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

bool isConditional(const std::string& line, bool& opens) {
    static const std::regex open(R"(^\s*#\s*(if|ifdef|ifndef)\b)");
    static const std::regex close(R"(^\s*#\s*endif\b)");
    if (std::regex_search(line, open)) { opens = true; return true; }
    if (std::regex_search(line, close)) { opens = false; return true; }
    return false;
}

// Adds to found the file names of the outside headers path includes, following the project's own
// headers. Includes inside #if blocks are left out: they may not be taken.
void outsideIncludes(const fs::path& path, const std::vector<std::string>& includeDirs,
                     std::set<std::string>& seen, std::set<std::string>& found) {
    const std::string key = path.lexically_normal().string();
    if (!seen.insert(key).second) return;
    std::ifstream in(path);
    if (!in) return;
    static const std::regex include(R"re(^\s*#\s*include\s*([<"])([^>"]+)[>"])re");
    int depth = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find('#') == std::string::npos) continue;
        bool opens = false;
        if (isConditional(line, opens)) {
            depth = opens ? depth + 1 : std::max(0, depth - 1);
            continue;
        }
        std::smatch m;
        if (depth || !std::regex_search(line, m, include)) continue;
        const std::string name = m[2];
        std::vector<fs::path> dirs;
        if (m[1] == "\"") dirs.push_back(path.parent_path());
        for (const auto& d : includeDirs) dirs.emplace_back(d);
        bool local = false;
        for (const auto& d : dirs) {
            std::error_code ec;
            if (fs::is_regular_file(d / name, ec)) {
                outsideIncludes(d / name, includeDirs, seen, found);
                local = true;
                break;
            }
        }
        if (!local) found.insert(fileName(name));
    }
}

std::vector<std::string> optionValues(const std::vector<std::string>& args, const std::string& option) {
    std::vector<std::string> values;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == option && i + 1 < args.size())
            values.push_back(args[i + 1]);
        else if (args[i].size() > option.size() && args[i].compare(0, option.size(), option) == 0)
            values.push_back(args[i].substr(option.size()));
    }
    return values;
}

const MenuEntry* choose(const std::string& source, const std::vector<std::string>& args) {
    std::set<std::string> seen, found;
    outsideIncludes(source, optionValues(args, "-I"), seen, found);
    const MenuEntry* best = nullptr;
    for (const auto& entry : menu()) {
        const bool usable = std::all_of(entry.headers.begin(), entry.headers.end(),
            [&](const std::string& h) { return found.count(fileName(h)) > 0; });
        if (usable && (!best || entry.headers.size() > best->headers.size())) best = &entry;
    }
    return best;
}

// The arguments that decide what a precompiled header holds: all but the output, the dependency
// file and the source.
std::vector<std::string> pchFlags(const std::vector<std::string>& args, const std::string& source) {
    std::vector<std::string> kept;
    for (size_t i = 0; i < args.size(); ++i) {
        const auto& a = args[i];
        if (a == "-o" || a == "-MF" || a == "-MT" || a == "-MQ") { ++i; continue; }
        if (a == "-MD" || a == "-MMD" || a == "-fsyntax-only" || a == "-c" || a == source) continue;
        kept.push_back(a);
    }
    return kept;
}

std::vector<std::string> depFiles(const std::string& depfile, std::string* target = nullptr) {
    std::ifstream in(depfile);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    for (size_t p; (p = text.find("\\\n")) != std::string::npos;) text.replace(p, 2, " ");
    const auto colon = text.find(": ");
    if (colon == std::string::npos) return {};
    if (target) *target = text.substr(0, colon);
    std::vector<std::string> files;
    std::istringstream words(text.substr(colon + 2));
    for (std::string w; words >> w;) files.push_back(w);
    return files;
}

struct Precompiled {
    std::string pch, deps, header;
};

// Builds the precompiled header on first use, under a lock since checks run in parallel; empty
// when it cannot be built.
Precompiled precompiled(const MenuEntry& entry, const std::vector<std::string>& flags) {
    std::string all = clang();
    for (const auto& f : flags) all += '\0' + f;
    char key[17];
    std::snprintf(key, sizeof key, "%016zx", std::hash<std::string>{}(all));
    const fs::path folder = fs::current_path() / "header_check" / "pch";
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::string base = (folder / (std::string(entry.name) + "-" + key)).string();
    Precompiled p{base + ".pch", base + ".d", base + ".h"};
    const int lock = open((base + ".lock").c_str(), O_RDWR | O_CREAT, 0644);
    if (lock < 0) return {};
    flock(lock, LOCK_EX);
    Precompiled result = p;
    if (fs::exists(base + ".failed")) {
        result = {};
    } else if (!fs::exists(p.pch) || !fs::exists(p.deps)) {
        {
            std::ofstream h(p.header);
            for (const auto& header : entry.headers) h << "#include <" << header << ">\n";
        }
        std::vector<std::string> cmd{clang()};
        cmd.insert(cmd.end(), flags.begin(), flags.end());
        cmd.insert(cmd.end(), {"-x", "c++-header", p.header, "-o", p.pch + ".tmp", "-MD", "-MF",
                               p.deps + ".tmp"});
        if (run(cmd, "/dev/null") == 0) {
            fs::rename(p.deps + ".tmp", p.deps, ec);
            fs::rename(p.pch + ".tmp", p.pch, ec);
        } else {
            std::ofstream(base + ".failed");
            result = {};
        }
    }
    close(lock);
    return result;
}

// Puts the headers the precompiled header stands for in place of the precompiled header.
void rewriteDepfile(const std::string& depfile, const Precompiled& p) {
    std::string target;
    std::vector<std::string> files = depFiles(depfile, &target);
    if (target.empty()) return;
    std::set<std::string> listed(files.begin(), files.end());
    for (const auto& f : depFiles(p.deps))
        if (listed.insert(f).second) files.push_back(f);
    std::ofstream out(depfile + ".tmp");
    out << target << ":";
    for (const auto& f : files)
        if (f != p.pch && f != p.header) out << " \\\n  " << f;
    out << "\n";
    out.close();
    std::error_code ec;
    fs::rename(depfile + ".tmp", depfile, ec);
}

std::string digestOfSelf() {
    return KV_HEADER_CHECK_DIGEST;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args == std::vector<std::string>{"--version"}) {
        std::fflush(stdout);
        const int rc = run({clang(), "--version"});
        std::printf("header check %s\n", digestOfSelf().c_str());
        return rc;
    }
    std::vector<std::string> sources;
    for (const auto& a : args) {
        const auto ext = fs::path(a).extension();
        if (ext == ".cpp" || ext == ".cxx" || ext == ".cc") sources.push_back(a);
    }
    std::vector<std::string> plain{clang()};
    plain.insert(plain.end(), args.begin(), args.end());
    if (std::find(args.begin(), args.end(), "-fsyntax-only") == args.end() || sources.size() != 1)
        return run(plain);
    const std::string& source = sources.front();
    if (const MenuEntry* entry = choose(source, args)) {
        // Templates the precompiled headers use are instantiated once, when they are built;
        // otherwise every check would instantiate them again on loading (most of an empty
        // check's time).
        std::vector<std::string> flags = pchFlags(args, source);
        flags.push_back("-fpch-instantiate-templates");
        const Precompiled p = precompiled(*entry, flags);
        if (!p.pch.empty()) {
            std::vector<std::string> quick = plain;
            quick.insert(quick.end(), {"-include-pch", p.pch});
            // What a passing parse says (warnings) is shown; a failing one's errors are not, since
            // the parse without a precompiled header shows the header's own.
            char said[] = "/tmp/kv-header-check-XXXXXX";
            const int fd = mkstemp(said);
            if (fd >= 0) close(fd);
            const int rc = run(quick, fd >= 0 ? said : "/dev/null");
            if (fd >= 0) {
                std::ifstream in(said);
                if (rc == 0) std::cerr << in.rdbuf();
                unlink(said);
            }
            if (rc == 0) {
                for (const auto& depfile : optionValues(args, "-MF")) rewriteDepfile(depfile, p);
                return 0;
            }
        }
    }
    return run(plain);
}
