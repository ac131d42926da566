/*
 * Keeps the menu position as a path of indices and builds the menus along it on demand. navigate()
 * works on rows from the supplied functions; for nav() these read the entry cache, where a miss
 * first fetches the parent menu and then runs the submenu function of its line. Clearing the cache
 * destroys the entries, so references from menu_entries() must not be kept across it.
 */
#include "ui/handheld_nav.h"

#include <utility>

namespace {

std::map<MenuPath, std::vector<Entry>> entry_cache;

std::vector<Row> menuRows(const MenuPath &path)
{
    std::vector<Row> rows;
    for (const Entry &e : menu_entries(path))
        rows.push_back(Row{e.live_label ? e.live_label() : e.label, e.value_text, e.has_submenu, e.heading});
    return rows;
}

void activateEntry(MenuPath path, int32_t index)
{
    const std::vector<Entry> &entries = menu_entries(path);
    if (index < 0 || size_t(index) >= entries.size())
        return;
    // Copies: clearing the cache destroys the entry.
    std::function<void()> action = entries[size_t(index)].on_activate;
    bool back_after = entries[size_t(index)].back_after;
    if (!action)
        return;
    action();
    // The action may have changed shown values, so the cache goes before Back looks at the rows
    // again.
    clear_entry_cache();
    if (back_after)
        nav().navigate(NavKey::Back);
}

} // namespace

HandheldNav::HandheldNav(RowsFn rows_fn, ActivateFn activate_fn)
    : rows(std::move(rows_fn)), activate(std::move(activate_fn))
{
}

void HandheldNav::set_open(bool open)
{
    is_open = open;
    path.clear();
    cursor = 0;
}

void HandheldNav::navigate(NavKey key)
{
    if (!is_open)
        return;
    const std::vector<Row> shown = rows(path);
    const int32_t n = int32_t(shown.size());
    switch (key) {
    case NavKey::Up:
        // Adding n first keeps the remainder from going negative: with 5 rows, cursor 0 moves up
        // to 4.
        if (n >= 1)
            cursor = (n + cursor - 1) % n;
        break;
    case NavKey::Down:
        if (n >= 1)
            cursor = (cursor + 1) % n;
        break;
    case NavKey::Activate:
        if (cursor >= 0 && cursor < n) {
            if (shown[size_t(cursor)].has_submenu) {
                path.push_back(cursor);
                cursor = 0;
            } else {
                activate(path, cursor);
            }
        }
        break;
    case NavKey::Back:
        if (path.empty()) {
            if (closable)
                is_open = false;
        } else {
            // The last index of the path is the line that opened this submenu, so the cursor
            // returns to it.
            cursor = path.back();
            path.pop_back();
        }
        break;
    }
}

HandheldNav &nav()
{
    static HandheldNav navigator(menuRows, activateEntry);
    return navigator;
}

// A miss at {3, 1} builds the root, then {3}, then {3, 1}, and keeps all three. Adding to a
// std::map leaves references to its other elements valid, so 'above' survives the insertion.
const std::vector<Entry> &menu_entries(const MenuPath &path)
{
    static const std::vector<Entry> empty;
    auto found = entry_cache.find(path);
    if (found != entry_cache.end())
        return found->second;
    if (path.empty())
        return entry_cache[path] = root();
    MenuPath parent(path.begin(), path.end() - 1);
    const std::vector<Entry> &above = menu_entries(parent);
    int32_t i = path.back();
    if (i >= 0 && size_t(i) < above.size() && above[size_t(i)].submenu) {
        std::vector<Entry> built = above[size_t(i)].submenu();
        return entry_cache[path] = std::move(built);
    }
    return empty;
}

void clear_entry_cache() { entry_cache.clear(); }
size_t entry_cache_size() { return entry_cache.size(); }

