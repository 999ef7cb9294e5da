#include "sim/sim_model.h"

namespace qd::sim {

namespace {

// Codes and revisions are chosen so that every optional page of the program
// has a model that shows it: the plain VI8, QD6 and DI4 carry late revisions
// (encryption, reader test, card receivers), the four-reader VI8 takes the
// extended key record (revision above 0x20), the one- and two-door VI8 are an
// early firmware without encryption or Ethernet.
const std::vector<TModelSpec> kModels = {
    // kind, name, description, code, signature, loops, readers, readerTypes, outputs, zones,
    // fixedDoors, mode, ethernet, encryption, blinks, extendedKeys, serialBase
    {TModelKind::Vi8, "vi8", "VI8", 0x3322, "QD_3", 8, 2, 2, 18, 2, -1, 2, true, true, true, false, 21000},
    {TModelKind::Vi8OneDoor, "vi8-1door", "VI8, 1 door", 0x3107, "QD_3", 8, 2, 2, 18, 1, 1, 1, false, false,
     false, false, 22000},
    {TModelKind::Vi8TwoDoors, "vi8-2doors", "VI8, 2 doors", 0x3207, "QD_3", 8, 2, 2, 18, 2, 2, 2, false, false,
     false, false, 23000},
    {TModelKind::Vi8FourReaders, "vi8-4readers", "VI8, 4 readers", 0x3422, "QD_3", 8, 4, 2, 18, 2, -1, 4, true,
     false, false, true, 24000},
    {TModelKind::Qd6, "qd6", "QD6", 0x5322, "QD_6", 4, 2, 2, 12, 2, -1, 2, true, true, true, false, 25000},
    {TModelKind::Di4, "di4", "DI4", 0x4322, "QD_4", 4, 2, 2, 12, 2, -1, 2, false, true, true, false, 26000},
    {TModelKind::Qd2, "qd2", "QD2", 0x230F, "QD_2", 2, 2, 2, 6, 0, -1, 1, false, true, false, false, 27000},
    {TModelKind::AlarmOnly, "alarm", "alarm-only", 0x0003, "", 8, 1, 1, 8, 0, 0, 0, false, false, false, false,
     28000},
    {TModelKind::Qd243, "qd243", "QD2.43", 0x0243, "", 0, 0, 0, 0, 0, 2, 0, false, false, false, false, 0x2900},
};

}  // namespace

const std::vector<TModelSpec>& AllModels() { return kModels; }

const TModelSpec* FindModel(std::string_view name) {
    for (const auto& m : kModels)
        if (m.name == name) return &m;
    return nullptr;
}

const TModelSpec& ModelSpec(TModelKind kind) {
    for (const auto& m : kModels)
        if (m.kind == kind) return m;
    return kModels.front();
}

std::vector<uint8_t> AllowedModes(const TModelSpec& spec) {
    if (spec.kind == TModelKind::Vi8FourReaders) return {4, 5};
    switch (spec.fixedDoors) {
    case 1: return {1};
    case 2: return {2};
    case -1: return {1, 2, 3};
    default: return {};
    }
}

int DoorsInMode(const TModelSpec& spec, uint8_t mode) {
    if (spec.fixedDoors == 0 || spec.kind == TModelKind::Qd243) return 0;
    switch (mode) {
    case 1: return 1;
    case 3: return 1;  // a turnstile: one passage with two directions
    case 6: return 4;
    default: return 2;
    }
}

uint8_t DoorConfigOfMode(const TModelSpec& spec, uint8_t mode) {
    if (spec.fixedDoors == 0) return 0;
    switch (mode) {
    case 1: return 1;
    case 2: case 4: case 5: return 2;
    case 3: return 3;
    default: return 0;
    }
}

}  // namespace qd::sim
