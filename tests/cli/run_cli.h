// Runs build/bin/zelvarprog-cli with arguments and collects what it printed.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

struct CliResult {
    int status = -1;
    std::string out;  // standard output; standard error is appended when `mergeErr`
};

inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// `prefix`: a command the program runs under (words of the shell, unquoted).
inline CliResult RunCli(const std::vector<std::string>& args, bool mergeErr = false, const std::string& prefix = {}) {
    std::string cmd = prefix + ShellQuote(std::string(ZP_BIN_DIR) + "/zelvarprog-cli");
    for (const auto& a : args) {
        cmd += ' ';
        cmd += ShellQuote(a);
    }
    cmd += mergeErr ? " 2>&1" : " 2>/dev/null";
    CliResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int raw = pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}
