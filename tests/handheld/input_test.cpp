#include "tests/handheld/handheld_fixture.h"

using Calls = std::vector<std::string>;

namespace {

enum Input : int { UP = 0, DOWN = 1, LEFT = 2, A = 4, B = 5, X = 6, L1 = 8, SELECT = 14, START = 15, MENU = 26 };

class HandheldInput : public HandheldTest {};

TEST_F(HandheldInput, SelectStartOpensTheMenuInEitherOrder)
{
    for (bool select_first : {true, false}) {
        SCOPED_TRACE(select_first ? "SELECT first" : "START first");
        nav().set_open(false);
        int first = select_first ? SELECT : START, second = select_first ? START : SELECT;
        EXPECT_FALSE(handheld_pad_event(first, true));  // alone it belongs to the pad mapper
        EXPECT_TRUE(handheld_pad_event(second, true));
        EXPECT_TRUE(handheld_menu_open());
        EXPECT_TRUE(handheld_pad_event(second, false));
        EXPECT_TRUE(handheld_pad_event(first, false));
        EXPECT_TRUE(nav().path.empty());
        EXPECT_EQ(nav().cursor, 0);
    }
    // With the menu open the same buttons do nothing, but are used.
    tap(DOWN);
    EXPECT_TRUE(handheld_pad_event(SELECT, true));
    EXPECT_TRUE(handheld_pad_event(START, true));
    EXPECT_TRUE(handheld_menu_open());
    EXPECT_EQ(nav().cursor, 1);
}

TEST_F(HandheldInput, OpeningLetsGoOfThePadMapperAndTheKeyboardKey)
{
    osk().key = [](uint8_t code, bool down) { stub::world().calls.push_back("key " + std::to_string(code) + (down ? " down" : " up")); };
    osk().row = 3;
    osk().col = 1;  // "A"
    osk_set_visible(true);
    handheld_pad_event(A, true);  // pressed through the keyboard, held
    stub::world().calls.clear();
    handheld_toggle_menu();
    EXPECT_EQ(stub::world().calls, (Calls{"mac_pad_release_all", "key 30 up"}));
    EXPECT_TRUE(handheld_menu_open());
    EXPECT_TRUE(osk_visible());  // the keyboard stays up under the menu
    EXPECT_TRUE(handheld_wants_pad());
}

TEST_F(HandheldInput, ClosedMenuPassesEverythingElseOn)
{
    for (int input : {int(UP), int(DOWN), int(A), int(B), int(X), int(L1), 20, 25})
        EXPECT_FALSE(tap(input)) << input;
    EXPECT_FALSE(handheld_wants_pad());
    EXPECT_TRUE(handheld_pad_event(-1, false));  // a reset is always taken
    EXPECT_TRUE(stub::world().calls.empty());
}

TEST_F(HandheldInput, OpenMenuUsesEveryChangeAndMovesOnPresses)
{
    tap(MENU);
    ASSERT_TRUE(handheld_menu_open());
    EXPECT_TRUE(handheld_wants_pad());
    const int rows = int(shown().size());
    EXPECT_TRUE(tap(UP));
    EXPECT_EQ(nav().cursor, rows - 1);  // wraps to the last line
    EXPECT_TRUE(tap(DOWN));
    EXPECT_EQ(nav().cursor, 0);
    for (int input : {int(LEFT), int(X), int(L1), 20, 25}) {
        EXPECT_TRUE(handheld_pad_event(input, true)) << input;
        EXPECT_TRUE(handheld_pad_event(input, false)) << input;
    }
    EXPECT_EQ(nav().cursor, 0);
    EXPECT_FALSE(osk_visible());  // SELECT+L1 does nothing while the menu is open
    handheld_pad_event(SELECT, true);
    handheld_pad_event(L1, true);
    EXPECT_FALSE(osk_visible());
    handheld_pad_event(SELECT, false);

    EXPECT_TRUE(tap(B));  // B at the root closes
    EXPECT_FALSE(handheld_menu_open());
    tap(MENU);
    tap(MENU);  // the menu button closes too
    EXPECT_FALSE(handheld_menu_open());
}

TEST_F(HandheldInput, EveryPressRebuildsTheShownMenu)
{
    tap(MENU);
    shown();
    EXPECT_GT(entry_cache_size(), 0u);
    handheld_pad_event(X, true);  // a press that does nothing still clears the cache
    EXPECT_EQ(entry_cache_size(), 0u);
    shown();
    handheld_pad_event(X, false);  // releases do not
    EXPECT_GT(entry_cache_size(), 0u);
}

TEST_F(HandheldInput, SelectL1TogglesTheKeyboardWhichThenTakesTheButtons)
{
    std::vector<std::pair<int, bool>> keys;
    osk().key = [&](uint8_t code, bool down) { keys.emplace_back(code, down); };
    handheld_pad_event(SELECT, true);
    EXPECT_TRUE(handheld_pad_event(L1, true));
    EXPECT_TRUE(osk_visible());
    EXPECT_EQ(stub::world().calls, Calls{"mac_pad_release_all"});
    EXPECT_TRUE(handheld_pad_event(L1, false));  // the keyboard takes it
    EXPECT_TRUE(handheld_pad_event(SELECT, false));
    EXPECT_TRUE(handheld_wants_pad());

    // The keyboard's buttons: DOWN, A presses "ESC" ... the key under the cursor.
    EXPECT_TRUE(tap(DOWN));
    EXPECT_TRUE(tap(A));
    EXPECT_EQ(keys, (std::vector<std::pair<int, bool>>{{0x01, true}, {0x01, false}}));
    EXPECT_TRUE(tap(START));  // START alone goes to the keyboard (which ignores it)
    EXPECT_FALSE(handheld_menu_open());

    // SELECT+START opens the menu over the keyboard.
    handheld_pad_event(SELECT, true);
    EXPECT_TRUE(handheld_pad_event(START, true));
    EXPECT_TRUE(handheld_menu_open());
    handheld_pad_event(START, false);
    handheld_pad_event(SELECT, false);
    tap(B);

    // Again SELECT+L1 hides it.
    handheld_pad_event(SELECT, true);
    handheld_pad_event(L1, true);
    handheld_pad_event(L1, false);
    handheld_pad_event(SELECT, false);
    EXPECT_FALSE(osk_visible());
    EXPECT_FALSE(handheld_wants_pad());
}

TEST_F(HandheldInput, UpdateNoticeTakesThePresses)
{
    stub::world().update_notice = true;
    EXPECT_TRUE(handheld_wants_pad());
    EXPECT_TRUE(handheld_pad_event(X, true));  // swallowed, notice stays
    EXPECT_TRUE(stub::world().update_notice);
    EXPECT_TRUE(handheld_pad_event(START, true));
    EXPECT_TRUE(handheld_pad_event(SELECT, true));
    EXPECT_FALSE(handheld_menu_open());  // the presses never reached the menu rules
    EXPECT_TRUE(handheld_pad_event(A, true));
    EXPECT_EQ(stub::world().calls, Calls{"update_dismiss"});
    EXPECT_FALSE(handheld_menu_open());

    // With B as well.
    stub::world().update_notice = true;
    EXPECT_TRUE(handheld_pad_event(B, true));
    EXPECT_EQ(stub::world().calls, (Calls{"update_dismiss", "update_dismiss"}));
    // Releases pass by the notice.
    EXPECT_FALSE(handheld_pad_event(B, false));
}

TEST_F(HandheldInput, ResetLetsGoOfEverything)
{
    std::vector<std::pair<int, bool>> keys;
    osk().key = [&](uint8_t code, bool down) { keys.emplace_back(code, down); };
    osk_set_visible(true);
    osk().row = 4;
    osk().col = 0;  // SHIFT
    tap(A);
    osk().col = 1;  // Z
    handheld_pad_event(A, true);
    handheld_pad_event(START, true);
    keys.clear();
    EXPECT_TRUE(handheld_pad_event(-1, false));
    EXPECT_EQ(keys, (std::vector<std::pair<int, bool>>{{0x2A, false}, {0x70, false}}));
    // START was forgotten: SELECT alone does not open the menu.
    handheld_pad_event(SELECT, true);
    EXPECT_FALSE(handheld_menu_open());
}

TEST_F(HandheldInput, MissingRomKeepsTheMenuOpen)
{
    missing_rom_text = "iplrom.dat";
    GuiFrames gui(1280, 720);
    gui.begin();
    handheld_draw();
    gui.end();
    EXPECT_TRUE(handheld_menu_open());
    EXPECT_FALSE(nav().closable);
    EXPECT_EQ(shown().front().label, "iplrom.dat");
    tap(B);
    tap(MENU);
    EXPECT_TRUE(handheld_menu_open());
    // SCREEN KEYBOARD shows the keyboard but cannot close the menu.
    moveTo("SCREEN KEYBOARD");
    tap(A);
    EXPECT_TRUE(osk_visible());
    EXPECT_TRUE(handheld_menu_open());

    missing_rom_text.clear();
    gui.begin();
    handheld_draw();
    gui.end();
    EXPECT_TRUE(nav().closable);
    tap(B);
    EXPECT_FALSE(handheld_menu_open());
}

} // namespace
