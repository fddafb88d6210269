// Capturing what a FILE* writer produces, for comparing dumps and traces with
// expected texts.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// The file is closed on return, so the writer must not keep the pointer. If no file can be made,
// the marker text makes comparisons fail visibly.
inline std::string capture_text(const std::function<void(FILE *)> &write) {
    FILE *f = tmpfile();
    if (!f) return "<tmpfile failed>";
    write(f);
    std::string text;
    rewind(f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    return text;
}

// A final newline adds no empty line, and a last line without one is kept.
inline std::vector<std::string> text_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
