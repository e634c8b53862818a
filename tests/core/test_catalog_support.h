// A panel folder with the small test catalogues installed under the delivered
// file names, and helpers to break them.
#pragma once

#include <fstream>
#include <string>

#include "core/catalog.h"
#include "core/settings.h"
#include "test_logs_support.h"

namespace testsupport {

class CatalogPanel : public TempPanel {
public:
    CatalogPanel() {
        TheSettings().Language = 0;
        TheUserSession().CurrentUserLevel = 0;
    }
    ~CatalogPanel() {
        TheSettings().Language = 0;
        TheUserSession().CurrentUserLevel = 0;
    }
    // Copies the built test library `built` to "\Flash\<asName>".
    void Install(const std::string& built, const std::string& asName) const {
        std::ifstream in(std::string(OSTREL_TEST_CATALOG_DIR) + "/" + built + ".so", std::ios::binary);
        std::ofstream out(FlashFile(asName), std::ios::binary);
        out << in.rdbuf();
    }
    void WriteFlash(const std::string& asName, const std::string& content) const {
        std::ofstream(FlashFile(asName), std::ios::binary) << content;
    }
    std::string FlashFile(const std::string& name) const { return Root() + "/Flash/" + name; }
    void InstallTexts() const {
        Install("tid_default", "OstrelTID.dll");
        Install("tid_nl", "OstrelTID_NL.dll");
        Install("tid_se", "OstrelTID_SE.dll");
    }
    void InstallParams() const {
        Install("pid_cmn", "OstrelPIDCmn.dll");
        Install("pid_hmi", "OstrelPIDHMI.dll");
        Install("pid_75", "OstrelPID75.dll");
        Install("pid_89", "OstrelPID89.dll");
        Install("partial", "OstrelPID85.dll");
    }
    // Whether a file of this panel's Flash folder is mapped into the process.
    bool Mapped(const std::string& name) const {
        return ReadHostFile("/proc/self/maps").find(FlashFile(name)) != std::string::npos;
    }
};

}  // namespace testsupport
