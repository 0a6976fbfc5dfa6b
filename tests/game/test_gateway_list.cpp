/*
 * Checks the byte list that assembleGatewayList builds from a slot table and a selected row. The
 * table helper fills in just the slots a case needs. Accepted input is compared byte for byte with
 * hand-written strings followed by officialGatewaysAndEnd; refused input must give a problem
 * naming its kind and slot, and no bytes.
 */
#include "support/gateway_bytes.h"

#include "game/code_page.h"
#include "game/gateway_list.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// Slot numbers count from 1, so {5, ...} lands at index 4. Nothing checks the range: a number must
// lie within 1 to slotCount. Slots not given stay default-constructed, and a number given twice
// keeps the later slot.
SlotTable table(std::initializer_list<std::pair<int, Slot>> used)
{
    SlotTable slots;
    for (const auto& [n, slot] : used)
        slots[n - 1] = slot;
    return slots;
}

// Cases are filled by position, so the order of the fields matters.
struct Case {
    const char* what;
    SlotTable slots;
    int row;
    std::string expected;
};

} // namespace

TEST(GatewayList, Layout)
{
    // A Slot holds name then address, but the list gives address, "9", name. Texts go in as UTF-8
    // and come out one byte per character: C3 BF becomes FF, E2 82 AC becomes 80. "\xff" and "A"
    // are separate literals because a hex escape would take the A as another digit.
    const Case cases[] = {
        {"no used slot", {}, 1, nulStrings({"1001", "01"}) + officialGatewaysAndEnd},
        {"row 10 selected", {}, 10, nulStrings({"1001", "10"}) + officialGatewaysAndEnd},
        {"a row outside the grid counts as 1", {}, 0, nulStrings({"1001", "01"}) + officialGatewaysAndEnd},
        {"slots 1 and 5, row 5: the row's own number", table({{1, {"N1", "A1"}}, {5, {"N5", "A5"}}}), 5,
         nulStrings({"1001", "05", "A1", "9", "N1", "A5", "9", "N5"}) + officialGatewaysAndEnd},
        {"a selected empty slot still gives its number", table({{1, {"N1", "A1"}}}), 3,
         nulStrings({"1001", "03", "A1", "9", "N1"}) + officialGatewaysAndEnd},
        {"an address without a name is left out", table({{2, {"", "A2"}}, {3, {"N3", "A3"}}}), 1,
         nulStrings({"1001", "01", "A3", "9", "N3"}) + officialGatewaysAndEnd},
        {"a name of one space is used, texts go as they stand", table({{4, {" ", " A4 "}}}), 4,
         nulStrings({"1001", "04", " A4 ", "9", " "}) + officialGatewaysAndEnd},
        {"0xFF is a character like any other",
         table({{1,
                 {"N\xc3\xbf", "\xc3\xbf"
                               "A"}}}),
         1,
         nulStrings({"1001", "01",
                     "\xff"
                     "A",
                     "9", "N\xff"})
             + officialGatewaysAndEnd},
        {"Windows-1252 characters", table({{1, {"\xe2\x82\xac uro", "a.example"}}}), 1,
         nulStrings({"1001", "01", "a.example", "9", "\x80 uro"}) + officialGatewaysAndEnd},
    };
    for (const Case& c : cases) {
        const GatewayList list = assembleGatewayList(c.slots, c.row);
        EXPECT_FALSE(list.problem) << c.what;
        EXPECT_EQ(list.bytes, c.expected) << c.what;
    }
}

TEST(GatewayList, HoldsEverySlotHoweverLong)
{
    SlotTable slots;
    for (int n = 1; n <= slotCount; ++n)
        slots[n - 1] = {std::string(200, 'n'), std::string(100, 'a')};
    const GatewayList list = assembleGatewayList(slots, 2);
    ASSERT_FALSE(list.problem);
    // Each slot takes 100 + 1 + 200 bytes of text and three NULs, 304 in all. The 9 less the final
    // 1 leaves 8 for "1001" and "02" with their NULs.
    EXPECT_EQ(list.bytes.size(), 9 + 10 * (200 + 100 + 4) + officialGatewaysAndEnd.size() - 1);
    EXPECT_TRUE(list.bytes.ends_with(officialGatewaysAndEnd));
}

TEST(GatewayList, RefusesWhatTheValueCannotHold)
{
    // Either text of a slot can cause the refusal. The length 3 keeps the NUL inside the address;
    // without it the string would end at "a".
    const struct {
        SlotTable slots;
        GatewayListProblem::Kind kind;
        int slot;
    } cases[] = {
        {table({{1, {"N1", "A1"}}, {3, {"N3", ""}}}), GatewayListProblem::EmptyAddress, 3},
        {table({{2, {"\xe6\x9d\xb1", "a"}}}), GatewayListProblem::NotInCodePage, 2},
        {table({{7, {"N", "\xe2\x98\x83"}}}), GatewayListProblem::NotInCodePage, 7},
        {table({{5, {"N", std::string("a\0b", 3)}}}), GatewayListProblem::NotInCodePage, 5},
        {table({{6, {"N", "\xff"}}}), GatewayListProblem::NotInCodePage, 6}, // not UTF-8
    };
    for (const auto& c : cases) {
        const GatewayList list = assembleGatewayList(c.slots, 1);
        // Must stop the test here, as the next lines dereference the problem.
        ASSERT_TRUE(list.problem);
        EXPECT_EQ(list.problem->kind, c.kind);
        EXPECT_EQ(list.problem->slot, c.slot);
        // Holds even where a good slot precedes the bad one, as in the first case: no partial list
        // comes back.
        EXPECT_TRUE(list.bytes.empty());
    }
    EXPECT_EQ((GatewayListProblem{GatewayListProblem::EmptyAddress, 3}).message(),
              "Custom Gateway 3 has no Server IP. Add it from the Dbase or Remove it; nothing was saved.");
}
