/*
 * Tests the navigator's movement and the store of built menus behind it. The first two tests make
 * their own navigator from small row functions, so they see cursor, path and callbacks alone. The
 * MenuCache tests use the shared navigator with the root menu supplied here, and count how often
 * menus are built and which actions run. Because those counters, the navigator and the store
 * outlive a test, the fixture resets them around each one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/handheld_nav.h"


namespace {

// Counts calls of testRoot. A count that stays put while menus are asked for shows that the stored
// copy was used.
int rootBuilds = 0;
int submenuBuilds = 0;
std::vector<std::string> actions;

Entry line(const std::string &label)
{
    Entry e;
    e.label = label;
    return e;
}

// Makes a line that records its label when run. The label is captured as a copy, because the
// parameter may be gone by the time the action is called.
Entry action(const std::string &label, bool back_after)
{
    Entry e = line(label);
    e.on_activate = [label] { actions.push_back(label); };
    e.back_after = back_after;
    return e;
}

// A root of four lines; line 1 opens "LIST" (three choices that go back), line 2 opens a
// menu with a deeper submenu.
std::vector<Entry> testRoot()
{
    ++rootBuilds;
    std::vector<Entry> menu;
    menu.push_back(action("PLAIN", false));
    Entry list = line("LIST");
    list.has_submenu = true;
    // Counted when the submenu is built, not when the root is: the root just stores this function.
    list.submenu = [] {
        ++submenuBuilds;
        return std::vector<Entry>{action("ONE", true), action("TWO", true), line("NOTHING")};
    };
    menu.push_back(list);
    Entry deep = line("DEEP");
    deep.has_submenu = true;
    deep.submenu = [] {
        Entry inner = line("INNER");
        inner.has_submenu = true;
        inner.submenu = [] { return std::vector<Entry>{action("LEAF", false)}; };
        return std::vector<Entry>{inner, line("NO SUBMENU")};
    };
    menu.push_back(deep);
    Entry silent = line("SILENT");
    silent.back_after = true;  // no action: nothing happens
    menu.push_back(silent);
    return menu;
}

} // namespace

// The navigator's root menu in this test.
std::vector<Entry> root() { return testRoot(); }

namespace {

// Row 1 opens a submenu in every menu made here, so n must be at least 2.
std::vector<Row> fixedRows(int n)
{
    std::vector<Row> rows(static_cast<size_t>(n));
    rows[1].has_submenu = true;
    return rows;
}

TEST(HandheldNavState, MovesWrapAndSubmenusRememberTheirLine)
{
    std::vector<std::pair<MenuPath, int>> activated;
    // Three rows at the root and two in each submenu. The differing sizes show that wrapping uses
    // the menu currently open.
    HandheldNav n([](const MenuPath &path) { return fixedRows(path.empty() ? 3 : 2); },
                  [&](MenuPath path, int32_t index) { activated.emplace_back(path, index); });
    n.navigate(NavKey::Down);  // closed: nothing
    EXPECT_EQ(n.cursor, 0);

    n.set_open(true);
    n.navigate(NavKey::Up);
    EXPECT_EQ(n.cursor, 2);  // first to last
    n.navigate(NavKey::Down);
    EXPECT_EQ(n.cursor, 0);  // last to first
    n.navigate(NavKey::Activate);
    ASSERT_EQ(activated.size(), 1u);
    // A row without a submenu goes to the callback with the path of its menu and its index; the
    // root's path is empty.
    EXPECT_EQ(activated[0], std::make_pair(MenuPath{}, 0));

    n.navigate(NavKey::Down);
    n.navigate(NavKey::Activate);  // row 1 opens a submenu
    EXPECT_EQ(n.path, MenuPath{1});
    EXPECT_EQ(n.cursor, 0);
    n.navigate(NavKey::Up);
    EXPECT_EQ(n.cursor, 1);
    n.navigate(NavKey::Activate);  // row 1 of the submenu opens one more level
    EXPECT_EQ(n.path, (MenuPath{1, 1}));
    // Going back removes the last index from the path and makes it the cursor, so {1, 1} becomes
    // {1} with the cursor on 1.
    n.navigate(NavKey::Back);
    EXPECT_EQ(n.path, MenuPath{1});
    EXPECT_EQ(n.cursor, 1);
    n.navigate(NavKey::Back);
    EXPECT_TRUE(n.path.empty());
    EXPECT_EQ(n.cursor, 1);

    // At the root, Back would close the menu. With closable off it is ignored and the menu stays
    // open.
    n.closable = false;
    n.navigate(NavKey::Back);
    EXPECT_TRUE(n.is_open);
    n.closable = true;
    n.navigate(NavKey::Back);
    EXPECT_FALSE(n.is_open);

    // The cursor stood on 1 when the menu closed; opening starts afresh at the root's first line.
    n.set_open(true);
    EXPECT_TRUE(n.path.empty());
    EXPECT_EQ(n.cursor, 0);
}

TEST(HandheldNavState, ACursorBeyondAShorterMenuComesBackByTheModulo)
{
    int count = 5;
    int activations = 0;
    // The row count is read through a reference, so the menu can shrink under a cursor that stays
    // where it was.
    HandheldNav n([&](const MenuPath&) { return std::vector<Row>(size_t(count)); },
                  [&](MenuPath, int32_t) { ++activations; });
    n.set_open(true);
    n.cursor = 4;
    count = 2;
    // The cursor is on 4 and just two rows are left, so there is nothing to activate and the
    // callback must not run.
    n.navigate(NavKey::Activate);
    EXPECT_EQ(activations, 0);
    n.navigate(NavKey::Down);
    EXPECT_EQ(n.cursor, 1);  // (4 + 1) mod 2
    // With no rows there is nothing to take the modulo by; both keys must return early and leave
    // the cursor alone.
    count = 0;
    n.navigate(NavKey::Up);
    n.navigate(NavKey::Activate);
    EXPECT_EQ(n.cursor, 1);
    EXPECT_EQ(activations, 0);
}

class MenuCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Emptying the store first makes the build counts start from nothing. Opening then puts
        // the path and cursor back at the root's first line.
        clear_entry_cache();
        rootBuilds = submenuBuilds = 0;
        actions.clear();
        nav().set_open(true);
        nav().closable = true;
    }
    void TearDown() override
    {
        // Leaves the shared navigator closed and no stored entries of this test's root behind.
        nav().set_open(false);
        clear_entry_cache();
    }
};

TEST_F(MenuCache, MenusAreBuiltOnceAndWithEveryMenuAbove)
{
    const auto &inner = menu_entries(MenuPath{2, 0});
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].label, "LEAF");
    EXPECT_EQ(rootBuilds, 1);
    EXPECT_EQ(entry_cache_size(), 3u);  // root, DEEP and INNER
    menu_entries(MenuPath{});
    menu_entries(MenuPath{2});
    EXPECT_EQ(rootBuilds, 1);

    // Paths that name no submenu give an empty menu that is not stored.
    EXPECT_TRUE(menu_entries(MenuPath{0}).empty());
    // The four paths cover a line without a submenu at the root, an index past the end, a negative
    // index and a line without a submenu one level down.
    EXPECT_TRUE(menu_entries(MenuPath{9}).empty());
    EXPECT_TRUE(menu_entries(MenuPath{-1}).empty());
    EXPECT_TRUE(menu_entries(MenuPath{2, 1}).empty());
    EXPECT_EQ(entry_cache_size(), 3u);

    clear_entry_cache();
    menu_entries(MenuPath{});
    EXPECT_EQ(rootBuilds, 2);
}

TEST_F(MenuCache, ActionsRunClearTheCacheAndMayGoBack)
{
    HandheldNav &n = nav();
    n.navigate(NavKey::Activate);  // PLAIN
    EXPECT_EQ(actions, std::vector<std::string>{"PLAIN"});
    // An action may change what the lines show, so the stored menus are dropped and the next
    // request builds them again.
    EXPECT_EQ(entry_cache_size(), 0u);
    EXPECT_TRUE(n.path.empty());
    EXPECT_EQ(n.cursor, 0);

    n.navigate(NavKey::Down);
    n.navigate(NavKey::Activate);  // opens LIST
    EXPECT_EQ(n.path, MenuPath{1});
    // A submenu opens on its first line, so one step down is TWO.
    n.navigate(NavKey::Down);
    n.navigate(NavKey::Activate);  // TWO, then back to the LIST line
    EXPECT_EQ(actions, (std::vector<std::string>{"PLAIN", "TWO"}));
    EXPECT_TRUE(n.path.empty());
    EXPECT_EQ(n.cursor, 1);

    n.navigate(NavKey::Activate);
    // From the first of three lines, Up wraps to the last, NOTHING, at index 2.
    n.navigate(NavKey::Up);
    n.navigate(NavKey::Activate);  // NOTHING: no action, stays
    EXPECT_EQ(n.path, MenuPath{1});
    EXPECT_EQ(n.cursor, 2);
    n.navigate(NavKey::Back);

    n.cursor = 3;
    n.navigate(NavKey::Activate);  // SILENT: no action, so no going back either
    EXPECT_TRUE(n.is_open);
    EXPECT_EQ(actions.size(), 2u);
}

TEST_F(MenuCache, AnEmptyMenuOnlyLetsBackLeave)
{
    HandheldNav &n = nav();
    n.path = MenuPath{0};  // PLAIN has no submenu
    n.navigate(NavKey::Down);
    n.navigate(NavKey::Activate);
    EXPECT_EQ(n.cursor, 0);
    EXPECT_TRUE(actions.empty());
    n.navigate(NavKey::Back);
    EXPECT_TRUE(n.path.empty());
    EXPECT_EQ(n.cursor, 0);
}

} // namespace
