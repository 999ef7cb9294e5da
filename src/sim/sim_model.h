// The controller models the simulator can play, with the numbers that follow
// from each model's version code: loops, readers, outputs, zones, doors and
// the optional features (Ethernet, encryption, user blink patterns).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qd::sim {

enum class TModelKind { Vi8, Vi8OneDoor, Vi8TwoDoors, Vi8FourReaders, Qd6, Di4, Qd2, AlarmOnly, Qd243 };

struct TModelSpec {
    TModelKind kind;
    std::string_view name;         // as given to --model
    std::string_view description;  // for the ready line and the simulator manual
    uint16_t versionCode;
    std::string_view fwSignature;  // bytes 512..515 of a firmware image it accepts; empty: no update
    int loops;
    int readers;        // reader channels with a state of their own
    int readerTypes;    // bytes of the get_readers answer
    int outputs;
    int zones;
    int fixedDoors;     // -1: the door count follows the mode; 0: no doors
    uint8_t defaultMode;  // 0 for models without doors
    bool ethernet;
    bool encryption;
    bool userBlinks;
    bool extendedKeys;  // takes the 26-byte key record as well
    uint16_t serialBase;
};

const std::vector<TModelSpec>& AllModels();
const TModelSpec* FindModel(std::string_view name);
const TModelSpec& ModelSpec(TModelKind kind);

// Modes a model accepts with set_mode; empty for models without doors.
std::vector<uint8_t> AllowedModes(const TModelSpec& spec);

// Number of doors in a mode (1 door, 2 doors, turnstile, 2 doors both ways, sluice).
int DoorsInMode(const TModelSpec& spec, uint8_t mode);

// The door configuration byte of the 11-byte get_version answer.
uint8_t DoorConfigOfMode(const TModelSpec& spec, uint8_t mode);

}  // namespace qd::sim
