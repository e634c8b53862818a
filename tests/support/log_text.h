// Reading the panel's log files in a test: a whole file, how often a text
// stands in it, and whether a CSV line ends in given fields.
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"

namespace testsupport {

// What the file holds once the card has caught up with this process's file
// layer (the logs' writes run on its thread).
inline std::string ReadText(const std::filesystem::path& p) {
    WaitForFileSyncs();
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The names of the files in a log folder, sorted; none when it is missing.
inline std::vector<std::string> LogFileNames(const std::filesystem::path& logs) {
    std::vector<std::string> v;
    WaitForFileSyncs();
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(logs, ec))
        v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

// The text of every system log file in the folder, in name order.
inline std::string SystemLogText(const std::filesystem::path& logs) {
    std::string all;
    for (const auto& n : LogFileNames(logs))
        if (n.rfind("System_", 0) == 0)
            all += ReadText(logs / n);
    return all;
}

inline std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A line of a CSV log ending in the given fields.
inline bool HasLine(const std::string& log, const std::string& end) {
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0)
            return true;
    }
    return false;
}

}  // namespace testsupport
