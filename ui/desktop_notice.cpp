// The notice of both forms: one-line messages shown for 2.5 seconds.
#include <chrono>

#include "ui/desktop_ui.h"

// Keeps one notice text and the steady-clock time at which it expires. ui_show_toast replaces the
// text, while ui_add_toast appends to one still showing; both restart the full display time.
std::string notice_text;
int64_t notice_until = 0;

namespace {

constexpr int64_t kNoticeMs = 2500;
// Lines that a notice shows at most; the oldest give way.
constexpr size_t kNoticeLines = 3;

bool lastLineIs(const std::string &notice, const std::string &line)
{
    return notice == line || (notice.size() > line.size() && notice[notice.size() - line.size() - 1] == '\n' &&
                              notice.compare(notice.size() - line.size(), line.size(), line) == 0);
}

} // namespace

int64_t ui_now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void ui_show_toast(const std::string &text)
{
    notice_text = text;
    notice_until = ui_now_ms() + kNoticeMs;
}

void ui_add_toast(const std::string &text)
{
    if (notice_text.empty() || ui_now_ms() >= notice_until) {
        ui_show_toast(text);
        return;
    }
    // A repeat of the last line only extends the time. Otherwise the line is appended and the
    // count trimmed from the front: a fourth line pushes out the first.
    if (!lastLineIs(notice_text, text)) {
        notice_text += "\n" + text;
        size_t lines = 1;
        for (char c : notice_text)
            lines += c == '\n';
        for (; lines > kNoticeLines; --lines)
            notice_text.erase(0, notice_text.find('\n') + 1);
    }
    notice_until = ui_now_ms() + kNoticeMs;
}
