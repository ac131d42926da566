// The notice of both forms: one-line messages, each shown for 2.5 seconds from the last one.
#include <chrono>

#include "ui/desktop_ui.h"

std::string notice_text;
int64_t notice_until = 0;

namespace {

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
    const int64_t now = ui_now_ms();
    // A message shown still stays above the new one, so that one of the same frame is not lost.
    if (now >= notice_until || notice_text.empty()) {
        notice_text = text;
    } else if (!lastLineIs(notice_text, text)) {
        notice_text += "\n" + text;
        size_t lines = 1;
        for (char c : notice_text)
            lines += c == '\n';
        for (; lines > kNoticeLines; --lines)
            notice_text.erase(0, notice_text.find('\n') + 1);
    }
    notice_until = now + 2500;
}
