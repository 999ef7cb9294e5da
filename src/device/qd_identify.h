// Identifying the connected controller from its "get_version" answer, and the
// identification side of making the window match a version code.
//
// The logic is kept here; the main window implements the two small host
// interfaces (message boxes, logs, labels, the type list, its rebuild).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/qd_data.h"

namespace qd {

class TCurrentModel;

// What IdentifyController needs from the main window.
class IIdentifyHost {
public:
    virtual ~IIdentifyHost() = default;
    virtual bool EncryptionOn() const = 0;  // CB_RC4 checked
    virtual void ShowErrorBox(const std::string& caption, const std::string& text) = 0;
    virtual void SearchLog(const std::string& line) = 0;  // FLog2
    virtual void ShowMarker(bool visible) = 0;            // Label_QDTypeAA
    virtual void ApplyModel(uint16_t code, int doorConfig, bool disconnected, bool fromTypeList) = 0;
};

// Applied to every "get_version" answer that reaches an answer handler.
void IdentifyController(IIdentifyHost& host, const TQDDataArray& answer, int error);

// What ApplyModelIdentity needs from the main window.
class IModelView {
public:
    virtual ~IModelView() = default;
    virtual void ShowUnknownType(bool visible) = 0;  // Label_UnknownQDType "???"
    virtual void SelectType(int index) = 0;          // CB_QDType; -1 clears the box's text
    // Label_QDMode with the text, Label_QDMode and Label_Mode visible; nothing hides both.
    virtual void ShowMode(const std::optional<std::string>& text) = 0;
    // The current version code changed: lay out every model-dependent grid and page.
    virtual void RebuildForModel() = 0;
};

// The identification part of ApplyModel for the window whose model is
// `model`: unknown-code label and type list (unless the code came from the
// type list), the door configuration label, and the model's version code. The
// code is stored before the door label is worked out, so that "-1" (set by the
// mode) shows the new model's door count; the view is rebuilt after the label.
// Returns true when the code changed (the view has been rebuilt).
bool ApplyModelIdentity(IModelView& view, TCurrentModel& model, uint16_t code, int doorConfig,
                        bool fromTypeList);

}  // namespace qd
