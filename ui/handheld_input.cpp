// The handheld form's controller input: opening and closing the menu, moving in it, and
// routing buttons to the on-screen keyboard.
#include "host/mac/mac.h"
#include "ui/handheld_nav.h"
#include "ui/osk.h"
#include "ui/services/form_services.h"
#include "ui/settings.h"

namespace {

constexpr int32_t kUp = 0, kDown = 1, kA = 4, kB = 5, kL1 = 8, kSelect = 14, kStart = 15;
constexpr int32_t kMenuButton = 26;

// Both flags outlive a single event, so the Select and Start chord works in either order.
bool select_held = false;
bool start_held = false;
std::string extra_folder;

} // namespace

bool handheld_menu_open() { return nav().is_open; }

bool handheld_wants_pad() { return update_notice_visible() || nav().is_open || osk_visible(); }

void handheld_toggle_menu()
{
    HandheldNav &n = nav();
    if (n.is_open) {
        if (n.closable)
            n.set_open(false);
        return;
    }
    // Once the menu is open it swallows button releases, so whatever is held must be let go before
    // that.
    mac_pad_release_all();
    osk_release_held();
    clear_entry_cache();
    n.set_open(true);
}

bool handheld_pad_event(int32_t input, bool down)
{
    if (input < 0) {
        select_held = false;
        start_held = false;
        osk_release_all();
        return true;
    }
    // Any press is used up while the notice shows, but releases go on below so that the held flags
    // are still cleared.
    if (update_notice_visible() && down) {
        if (input == kA || input == kB)
            update_dismiss(ui_settings());
        return true;
    }
    if (input == kSelect)
        select_held = down;
    else if (input == kStart)
        start_held = down;
    else if (input == kMenuButton) {
        if (down)
            handheld_toggle_menu();
        return true;
    }

    HandheldNav &n = nav();
    if (input == kL1 && down && !n.is_open && select_held) {
        osk_set_visible(!osk_visible());
        return true;
    }
    // With the keyboard up, Select is kept from it, and so is a Start press made while Select is
    // held; both held together open the menu.
    if (!n.is_open && osk_visible()) {
        if (input == kSelect || (input == kStart && down && select_held)) {
            if (down && select_held && start_held)
                handheld_toggle_menu();
            return true;
        }
        return osk_pad_event(input, down);
    }
    if (n.is_open) {
        // Releases count as used but do nothing; a press drops the cache first, so the move is
        // worked out on freshly built rows.
        if (!down)
            return true;
        clear_entry_cache();
        switch (input) {
        case kUp: n.navigate(NavKey::Up); break;
        case kDown: n.navigate(NavKey::Down); break;
        case kA: n.navigate(NavKey::Activate); break;
        case kB: n.navigate(NavKey::Back); break;
        default: break;
        }
        return true;
    }
    // Reached only with menu and keyboard both hidden. Any other event returns false, which leaves
    // it to the caller.
    if (down && ((input == kStart && select_held) || (input == kSelect && start_held))) {
        handheld_toggle_menu();
        return true;
    }
    return false;
}

void handheld_set_extra_folder(const std::string &folder) { extra_folder = folder; }
const std::string &handheld_extra_folder() { return extra_folder; }
