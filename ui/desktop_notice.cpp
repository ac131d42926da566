// The notice of both forms: a one-line message shown for 2.5 seconds.
#include <chrono>

#include "ui/desktop_ui.h"

std::string notice_text;
int64_t notice_until = 0;

int64_t ui_now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void ui_show_toast(const std::string &text)
{
    notice_text = text;
    notice_until = ui_now_ms() + 2500;
}
