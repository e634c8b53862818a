// The panel's table of shown windows (<root>/.run/windows/) as a test reads
// it from outside the programs.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

// The process id behind a shown window of the panel, 0 when none shows.
inline pid_t WindowOwner(const std::filesystem::path& root, const std::string& title) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(root / ".run" / "windows", ec)) {
        std::ifstream file(e.path(), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        std::istringstream in(text.str());
        long pid = 0;
        std::string start, shown;
        if (in >> pid >> start && std::getline(in, shown) && std::getline(in, shown) && shown == title &&
            kill(static_cast<pid_t>(pid), 0) == 0)
            return static_cast<pid_t>(pid);
    }
    return 0;
}

}  // namespace testsupport
