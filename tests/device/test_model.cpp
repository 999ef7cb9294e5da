/*
 * Checks the model layer: capability lookup by firmware code and selector, the per-window
 * TCurrentModel, the fixed model table, the seven-item type list, and the texts built from version
 * answers. IdentifyController is driven through FakeHost and ApplyModelIdentity through FakeView;
 * both record each call as a string, so a test compares the whole call sequence. Codes in rebuild
 * expectations are printed in decimal: 579 is 0x0243, 12821 is 0x3215 and 13088 is 0x3320.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "device/qd_identify.h"
#include "device/qd_model.h"

using namespace qd;

namespace {

// Selectors in the column order of the table below.
constexpr std::array<int, 21> kSelectors = {0,  1,  2,  3,  4,  5,  7,  8,  11, 13, 14,
                                            15, 16, 17, 18, 21, 22, 23, 24, 25, 26};

// One table row: a model code and the expected ModelCapsFor result for each selector, in
// kSelectors order.
struct CapsCase {
    uint16_t code;
    std::array<int, 21> caps;
};

// clang-format off
const CapsCase kCapsCases[] = {
    //          0  1  2  3   4  5  7   8 11 13 14 15 16 17 18 21 22 23 24 25 26
    {0x3320, {  5, 8, 2, 4, -1, 2, 1, 18, 1, 1, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0}},
    {0xB320, {  5, 8, 2, 4, -1, 2, 1, 18, 1, 1, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0}},  // marker bit
    {0x3311, {  5, 8, 2, 4, -1, 2, 1, 18, 1, 1, 1, 1, 1, 1, 1, 0, 2, 0, 0, 0, 0}},
    {0x3420, {  5, 8, 4, 4,  0, 2, 0, 18, 0, 1, 0, 1, 1, 1, 1, 1, 2, 1, 0, 1, 0}},
    {0x3422, {  5, 8, 4, 4,  0, 2, 0, 18, 0, 1, 0, 1, 1, 1, 1, 1, 2, 1, 1, 1, 0}},
    {0x230E, {  1, 2, 0, 4, -1, 0, 0,  6, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
    {0x0243, { -2, 0, 0, 0,  0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {0x0003, {  0, 8, 1, 0,  0, 0, 0,  8, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0}},
    {0x5330, {  4, 4, 2, 4, -1, 2, 1, 12, 1, 1, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 1}},  // unknown QD6
    {0x4122, {  2, 4, 2, 4,  1, 1, 0, 12, 0, 0, 0, 0, 0, 1, 1, 0, 2, 0, 0, 0, 0}},  // unknown DI4 "A"
    {0x3205, {  5, 8, 2, 4,  2, 2, 0, 18, 0, 0, 0, 0, 0, 1, 1, 0, 2, 0, 0, 0, 0}},  // VI8 two doors
    {0x7F00, {  0, 0, 0, 0,  0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // no family
};
// clang-format on

}  // namespace

// Each code is checked against all 21 listed selectors, then against the unlisted ones and -1,
// which must give 0; the 0xB320 row equals 0x3320, so the 0x8000 marker bit plays no part, and
// 0x7F00 gives 0 everywhere.
TEST(ModelCaps, EverySelectorOverTheInterestingCodes) {
    for (const CapsCase& c : kCapsCases) {
        for (std::size_t i = 0; i < kSelectors.size(); ++i)
            EXPECT_EQ(ModelCapsFor(c.code, kSelectors[i]), c.caps[i])
                << std::hex << "code 0x" << c.code << std::dec << " selector " << kSelectors[i];
        for (int unused : {6, 9, 10, 12, 19, 20, 27, -1})
            EXPECT_EQ(ModelCapsFor(c.code, unused), 0) << std::hex << c.code << " " << unused;
    }
}

// SetCode drops the marker bit (0xB420 becomes 0x3420) and returns whether the code changed; an
// unchanged code passed with the by-hand flag returns false and leaves ChosenByHand false, while a
// real change stores the flag.
TEST(CurrentModel, FollowsItsCodeWithoutTheMarkerAndRemembersHowItWasChosen) {
    TCurrentModel model;
    EXPECT_EQ(model.Code(), 0);
    EXPECT_EQ(model.Caps(cap_Family), 0);
    EXPECT_EQ(model.Caps(cap_Loops), 8);  // code 0 is family 0
    EXPECT_FALSE(model.ChosenByHand());

    EXPECT_TRUE(model.SetCode(0xB420));
    EXPECT_EQ(model.Code(), 0x3420);
    EXPECT_EQ(model.Caps(cap_FourReaders), 1);
    EXPECT_FALSE(model.SetCode(0x3420, true));  // unchanged: the way it was chosen stays
    EXPECT_FALSE(model.ChosenByHand());

    EXPECT_TRUE(model.SetCode(kCodeQD243, true));
    EXPECT_TRUE(model.IsQD243());
    EXPECT_TRUE(model.ChosenByHand());
    EXPECT_EQ(model.Caps(cap_Family), -2);
    // The QD243 model hides the fixed door text; for 0x3205 it reads "2 дв", matching that code's
    // selector-4 value of 2 in the caps table.
    EXPECT_EQ(model.ShowDoorConfig(-1), std::nullopt);

    EXPECT_TRUE(model.SetCode(0x3205));
    EXPECT_FALSE(model.ChosenByHand());
    EXPECT_EQ(model.ShowDoorConfig(-1), "2 дв");
}

// The two instances share no state: moving the second to 0x230E leaves the first at 0x3320 with 8
// loops, while the second now reports 2.
TEST(CurrentModel, TwoModelsInOneProcessStayApart) {
    TCurrentModel vi8(0x3320), qd243(kCodeQD243);
    EXPECT_EQ(vi8.Caps(cap_Family), 5);
    EXPECT_EQ(qd243.Caps(cap_Family), -2);
    qd243.SetCode(0x230E);
    EXPECT_EQ(vi8.Code(), 0x3320);
    EXPECT_EQ(vi8.Caps(cap_Loops), 8);
    EXPECT_EQ(qd243.Caps(cap_Loops), 2);
}

// The table holds 53 entries from 0x0243 to 0x3322; type-list codes such as 0x3420 are not
// entries, so IsKnownModel is false for them.
TEST(ModelTable, HoldsTheKnownCodesInOrder) {
    const auto table = ModelTable();
    ASSERT_EQ(table.size(), 53u);
    EXPECT_EQ(table.front().code, 0x0243);
    EXPECT_EQ(table.back().code, 0x3322);
    EXPECT_EQ(ModelName(0x0003), "ОХРАННЫЙ");
    EXPECT_EQ(ModelName(0x3311), "VI8 DS бета, (с 19.03.2014)");
    EXPECT_EQ(ModelName(0x3207), "VI8, 2 двери (с 14.04.2013)");
    EXPECT_TRUE(IsKnownModel(0x230E));
    EXPECT_FALSE(IsKnownModel(0x3420));  // the type list's code, not a firmware in the table
    EXPECT_FALSE(IsKnownModel(0x4304));  // a gap in the DI4 revisions
    EXPECT_FALSE(IsKnownModel(0x0030));
}

// TypeListCode gives no value outside 0..6, and TypeListIndexForCode inverts it for each of the
// seven codes.
TEST(TypeList, ItemsCodesAndTheCodeToIndexRule) {
    const auto list = TypeList();
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(list[1].item, "VI8 (4 считывателя)");
    EXPECT_EQ(list[5].item, "ОХРАННЫЙ");
    const uint16_t codes[] = {0x3320, 0x3420, 0x5320, 0x4320, 0x2320, 0x0030, 0x0243};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(TypeListCode(i), codes[i]);
        EXPECT_EQ(TypeListIndexForCode(codes[i]), i);  // choosing an item reselects it
    }
    EXPECT_FALSE(TypeListCode(7));
    EXPECT_FALSE(TypeListCode(-1));

    // Whole high-byte ranges map to an item (0x23xx to 4, 0x33xx to 0, 0x43xx to 3, 0x53xx to 2,
    // 0x3400 to 1). 0x0030 and 0x0243 match only exactly, so their neighbours, and families such
    // as 0x32xx or 0x41xx, give -1.
    const std::pair<uint16_t, int> rule[] = {
        {0x0000, -1}, {0x0003, -1}, {0x002F, -1}, {0x0031, -1}, {0x0244, -1}, {0x22FF, -1},
        {0x2300, 4},  {0x23FF, 4},  {0x3100, -1}, {0x3205, -1}, {0x3300, 0},  {0x33FF, 0},
        {0x3400, 1},  {0x4122, -1}, {0x4300, 3},  {0x43FF, 3},  {0x5300, 2},  {0x53FF, 2},
        {0x5400, -1}, {0x7FFF, -1},
    };
    for (auto [code, index] : rule) EXPECT_EQ(TypeListIndexForCode(code), index) << std::hex << code;
}

// Short text such as "243" still parses as 0x0243; empty text, or text that does not start with
// hex digits, gives no value.
TEST(TypeList, TypedTextIsReadAsHexFromItsFirstFourCharacters) {
    EXPECT_EQ(CodeFromTypedText("3311"), 0x3311);
    EXPECT_EQ(CodeFromTypedText("33a0 something"), 0x33A0);
    EXPECT_EQ(CodeFromTypedText("243"), 0x0243);
    EXPECT_FALSE(CodeFromTypedText(""));
    EXPECT_FALSE(CodeFromTypedText("VI8"));
}

TEST(DoorConfig, LabelTexts) {
    EXPECT_EQ(DoorConfigText(0, 0x3320), "?");
    EXPECT_EQ(DoorConfigText(1, 0x3320), "1 ДВЕРЬ");
    EXPECT_EQ(DoorConfigText(2, 0x3320), "2 ДВЕРИ");
    EXPECT_EQ(DoorConfigText(3, 0x3320), "ТУРНИКЕТ");
    EXPECT_EQ(DoorConfigText(-1, 0x3205), "2 дв");
    EXPECT_EQ(DoorConfigText(-1, 0x3320), "-1 дв");  // door count set by the mode
    EXPECT_FALSE(DoorConfigText(-1, 0x3420));        // no fixed door count: hidden
    EXPECT_EQ(DoorConfigText(7, 0x3320), "??? 7");
}

TEST(FirmwareIdentity, FlashChipAndPanelTexts) {
    // The chip name follows the word's high byte; a second argument of 1 or 3 adds " 2B" and 0
    // does not; an unknown word shows "?D" and still gets the suffix.
    EXPECT_EQ(FlashChipText(0x241F, 0), "AT45DB041D");
    EXPECT_EQ(FlashChipText(0x251F, 3), "AT45DB081E 2B");
    EXPECT_EQ(FlashChipText(0x1234, 1), "?D 2B");

    auto values = [](std::vector<uint64_t> v) {
        TQDDataArray a(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) a[i].Value = v[i];
        return a;
    };
    // Day 2147 counts from 1 January 2010: 2010 to 2014 make 1826 days, and day 321 of 2015 is 18
    // November.
    const uint64_t built = 2147u * 86400u + 10 * 3600 + 20 * 60 + 30;  // 2015-11-18 10:20:30
    // FirmwareBuildText needs a third value. FirmwareHintText adds a bootloader line from value 5
    // in four upper-case hex digits and a chip name from values 7 and 8; a shorter answer gives
    // only CRLF.
    EXPECT_EQ(FirmwareBuildText(values({1, 2})), "???");
    EXPECT_EQ(FirmwareBuildText(values({1, 2, built})), "18-11-2015 10:20:30");
    EXPECT_EQ(FirmwareHintText(values({1, 2, built})), "\r\n");
    EXPECT_EQ(FirmwareHintText(values({1, 2, built, 0, 0, 0x1A2b, 0})), "Btldr v1A2B\r\n");
    EXPECT_EQ(FirmwareHintText(values({1, 2, built, 0, 0, 0x0102, 0, 0x251F, 2})),
              "Btldr v0102\r\nAT45DB081E");

    // The split form shows the top four bits, a dot, then the low twelve bits in decimal: 0x1123
    // gives 1 and 0x123 = 291.
    EXPECT_EQ(AddressPanelText(0x00A1, false), "00A1");
    EXPECT_EQ(AddressPanelText(0x1123, true), "1.291");
    // The version keeps the 0x8000 marker bit; the serial needs a fifth value and is printed as
    // five decimal digits and as hex (0x01C8 = 456).
    EXPECT_EQ(VersionPanelText(0xB320), "B320");
    EXPECT_EQ(SerialPanelText(values({1, 0x3320, 0, 0})), "");
    EXPECT_EQ(SerialPanelText(values({1, 0x3320, 0, 0, 0x01C8})), "00456 / 0x01C8");
}

// QD243 answers carry the version and serial with their bytes swapped, so 0x3412 reads "1234"; the
// address at index 3 shows as two hex digits, and unknown modes give "? n".
TEST(FirmwareIdentity, QD243Texts) {
    TQDDataArray a(6);
    a[0].Value = 0x3412;  // version, bytes swapped on the wire
    a[2].Value = 0xCDAB;  // serial number, swapped too
    a[3].Value = 0x07;
    const TQD243VersionTexts t = QD243VersionTexts(a);
    EXPECT_EQ(t.version, "1234");
    EXPECT_EQ(t.serial, "ABCD");
    EXPECT_EQ(t.address, "07");
    EXPECT_EQ(QD243ModeText(0), "2дв");
    EXPECT_EQ(QD243ModeText(1), "1дв");
    EXPECT_EQ(QD243ModeText(2), "тбр");
    EXPECT_EQ(QD243ModeText(9), "? 9");
}

// ---- Identification -------------------------------------------------------------------

namespace {

// Records each host call in order as a string; EncryptionOn answers from the encryption flag.
struct FakeHost : IIdentifyHost {
    bool encryption = false;
    std::vector<std::string> calls;
    bool EncryptionOn() const override { return encryption; }
    void ShowErrorBox(const std::string& caption, const std::string& text) override {
        calls.push_back("box " + caption + ": " + text);
    }
    void SearchLog(const std::string& line) override { calls.push_back("log " + line); }
    void ShowMarker(bool visible) override { calls.push_back(visible ? "AA" : "no AA"); }
    void ApplyModel(uint16_t code, int doorConfig, bool disconnected, bool fromTypeList) override {
        char buf[64];
        std::snprintf(buf, sizeof buf, "apply %04X %d %d %d", code, doorConfig, disconnected, fromTypeList);
        calls.push_back(buf);
    }
};

// Fills only the items the count allows: 1 at index 0, the code at 1, serial 456 at 4 and the door
// setting at 5.
TQDDataArray VersionAnswer(std::size_t items, uint16_t code, uint64_t doors = 0) {
    TQDDataArray a(items);
    if (items > 0) a[0].Value = 1;
    if (items > 1) a[1].Value = code;
    if (items > 4) a[4].Value = 456;
    if (items > 5) a[5].Value = doors;
    return a;
}

}  // namespace

// The item count picks the branch. 4 items always apply 0x0003. 5 items show the marker from bit
// 0x8000 and apply the stripped code. 6 items also pass the door setting from index 5. Any other
// count applies code 0. Door -1 is passed whenever no door value is used.
TEST(IdentifyController, AnswersByTheirItemCount) {
    struct Case {
        std::size_t items;
        uint16_t code;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {4, 0x3320, {"no AA", "apply 0003 -1 0 0"}},  // 8-byte answer: always the alarm-only model
        {5, 0xB320, {"AA", "apply 3320 -1 0 0"}},
        {6, 0x3311, {"no AA", "apply 3311 2 0 0"}},
        {3, 0x3311, {"no AA", "apply 0000 -1 0 0"}},
        {7, 0x3311, {"no AA", "apply 0000 -1 0 0"}},
    };
    for (const Case& c : cases) {
        FakeHost host;
        IdentifyController(host, VersionAnswer(c.items, c.code, 2), 0);
        EXPECT_EQ(host.calls, c.calls) << c.items << " items";
    }
}

// Error 2 raises the box only while encryption is on; other errors make no call at all; an empty
// answer without an error writes "!ver!" to the search log.
TEST(IdentifyController, ErrorsAndEmptyAnswers) {
    FakeHost host;
    host.encryption = true;
    IdentifyController(host, {}, 2);
    EXPECT_EQ(host.calls, std::vector<std::string>{"box Ошибка: Контроллер не поддерживает шифрование?"});

    FakeHost plain;  // NACK 2 without encryption, and any other error: nothing at all
    IdentifyController(plain, {}, 2);
    IdentifyController(plain, VersionAnswer(5, 0x3320), 2001);
    EXPECT_TRUE(plain.calls.empty());

    FakeHost empty;
    empty.encryption = true;
    IdentifyController(empty, {}, 0);
    EXPECT_EQ(empty.calls, std::vector<std::string>{"log !ver!"});
}

namespace {

// RebuildForModel reads the model's code at call time, so the recorded number is the code
// ApplyModelIdentity has already set.
struct FakeView : IModelView {
    explicit FakeView(const TCurrentModel& m) : model(m) {}
    const TCurrentModel& model;
    std::vector<std::string> calls;
    void ShowUnknownType(bool visible) override { calls.push_back(visible ? "???" : "known"); }
    void SelectType(int index) override { calls.push_back("type " + std::to_string(index)); }
    void ShowMode(const std::optional<std::string>& text) override {
        calls.push_back(text ? "mode " + *text : "mode hidden");
    }
    void RebuildForModel() override { calls.push_back("rebuild " + std::to_string(model.Code())); }
};

}  // namespace

TEST(ApplyModelIdentity, LabelsTypeListAndRebuild) {
    TCurrentModel model;
    FakeView view(model);
    // 0x0003 is a table entry with no type-list item; its selector-4 value is 0, so it gets no
    // door label, and since the code changed the view is rebuilt.
    EXPECT_TRUE(ApplyModelIdentity(view, model, 0x0003, -1, false));
    EXPECT_EQ(view.calls, (std::vector<std::string>{"known", "type -1", "mode hidden", "rebuild 3"}));

    // Unknown VI8 code: "???" label, VI8 item, the door count of the new model.
    view.calls.clear();
    EXPECT_TRUE(ApplyModelIdentity(view, model, 0x3205 + 0x10, -1, false));
    EXPECT_EQ(view.calls, (std::vector<std::string>{"???", "type -1", "mode 2 дв", "rebuild 12821"}));

    // The same code again only refreshes the labels.
    view.calls.clear();
    // Returns false because the code is unchanged, so there is no rebuild; the explicit door value
    // 3 replaces the model's own count.
    EXPECT_FALSE(ApplyModelIdentity(view, model, 0x3215, 3, false));
    EXPECT_EQ(view.calls, (std::vector<std::string>{"???", "type -1", "mode ТУРНИКЕТ"}));

    // Choosing "QD2.43" in the type list: no lookup, the code becomes current.
    view.calls.clear();
    // A type-list choice skips the unknown-label and type calls; only the mode label and the
    // rebuild run, and the by-hand flag is stored in the model.
    EXPECT_TRUE(ApplyModelIdentity(view, model, *TypeListCode(6), 2, true));
    EXPECT_EQ(view.calls, (std::vector<std::string>{"mode 2 ДВЕРИ", "rebuild 579"}));
    EXPECT_EQ(model.Caps(cap_Family), -2);
    EXPECT_TRUE(model.ChosenByHand());
}

TEST(ApplyModelIdentity, EachWindowChangesOnlyItsOwnModel) {
    TCurrentModel first, second;
    FakeView firstView(first), secondView(second);
    ApplyModelIdentity(firstView, first, 0x3320, -1, false);
    // A fresh model starts at code 0, so setting 0x3320 on the second one is still a change and
    // returns true.
    EXPECT_TRUE(ApplyModelIdentity(secondView, second, 0x3320, -1, false));  // a change for the second too
    ApplyModelIdentity(secondView, second, kCodeQD243, 2, true);
    EXPECT_EQ(first.Code(), 0x3320);
    EXPECT_EQ(second.Code(), kCodeQD243);
    EXPECT_EQ(firstView.calls.back(), "rebuild 13088");
    EXPECT_EQ(secondView.calls.back(), "rebuild 579");
}
