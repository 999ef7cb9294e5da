/*
 * Turns a "get_version" answer into a model choice through the host, and applies a chosen code to
 * a window's model and view. IdentifyController warns when an encrypted request gets qderr_Nack2,
 * ignores failed answers, shows the marker bit and then calls ApplyModel with a code chosen by the
 * answer's length. ApplyModelIdentity performs the type list, door label and TCurrentModel updates
 * in a fixed order.
 */
#include "device/qd_identify.h"

#include "device/qd_model.h"
#include "protocol/qd_errors.h"

namespace qd {

void IdentifyController(IIdentifyHost& host, const TQDDataArray& answer, int error) {
    if (host.EncryptionOn() && error == qderr_Nack2)
        host.ShowErrorBox("Ошибка", "Контроллер не поддерживает шифрование?");
    if (error != qderr_OK) return;
    if (answer.empty()) {
        host.SearchLog("!ver!");
        return;
    }

    uint16_t code = answer.size() > 1 ? static_cast<uint16_t>(answer[1].Value & 0xFFFF) : 0;
    host.ShowMarker((code & kVersionMarkerBit) != 0);
    code = static_cast<uint16_t>(code & ~kVersionMarkerBit);

    // Example: five items with item 1 = 0xB320 show the marker and apply 0x3320. Any count other
    // than 4, 5 or 6 applies code 0.
    switch (answer.size()) {
        case 4:  // the 8-byte answer: always the alarm-only model
            host.ApplyModel(kCodeAlarmOnly, -1, false, false);
            break;
        case 5:
            host.ApplyModel(code, -1, false, false);
            break;
        case 6:
            host.ApplyModel(code, static_cast<int>(answer[5].Value & 0xFF), false, false);
            break;
        default:
            host.ApplyModel(0, -1, false, false);
            break;
    }
}

bool ApplyModelIdentity(IModelView& view, TCurrentModel& model, uint16_t code, int doorConfig,
                        bool fromTypeList) {
    if (!fromTypeList) {
        view.ShowUnknownType(!IsKnownModel(code));
        view.SelectType(TypeListIndexForCode(code));
    }
    const bool changed = model.SetCode(code, fromTypeList);
    view.ShowMode(model.ShowDoorConfig(doorConfig));
    if (changed) view.RebuildForModel();
    return changed;
}

}  // namespace qd
