// One parameter edited on the device screen: the editor that the dispatch
// table chooses, opened modally with the parameter's name and value, and on
// OK the new value written into the device's record and handed to the link.
// The panel's own device object is not on the bus: its edits change only
// the record (the System screen stores them into the settings when it
// closes).
#pragma once

#include <cstdint>

#include "core/settings.h"
#include "devicescreen/editdispatch.h"
#include "platform/cstring.h"

class CWnd;
class CZTDevice;
struct ParamRecord;

struct ParamEditContext {
    ParamEditContext(PanelSettings& screenSettings, const UserSession& screenSession)
        : settings(screenSettings), session(screenSession) {}

    CZTDevice* device = nullptr;
    CZTDevice* const* favorites = nullptr;  // Favorites slots 1 to 6, or null
    int32_t unitCount = 1;
    CWnd* parent = nullptr;
    PanelSettings& settings;     // the screen's: where a panel edit takes effect at once
    const UserSession& session;  // the screen's: the level the editors' rules follow
};

struct ParamEditResult {
    ParamEditor editor = ParamEditor::Numeric;
    bool written = false;      // the record took a new value (and went to the link)
    bool refused = false;      // OK with a value the record cannot take: said so, nothing stored
    bool rebuildList = false;  // the parameters that apply may have changed
    int delayedRedraw = 0;     // ticks to a deferred rebuild (a changed regulation mode)
};

// Runs the editor of record (a record of ctx.device) and writes its result
// back. Nothing without a device or for a record that is not writable.
ParamEditResult EditParamRecord(const ParamEditContext& ctx, const ParamRecord& record);

// After an edit of the panel's language (QID 58 of the panel's device
// object), whatever the editor's result: the screen's settings change to the
// record's language through ChangeLanguage, as every language change does.
// False for any other record or device.
bool ApplyPanelLanguage(PanelSettings& settings, const CZTDevice& device, const ParamRecord& record);

// The message the editors show for a refused value.
void ShowRefusedValue(CWnd* parent, const CString& title, const CString& detail);
