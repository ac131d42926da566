#include "host/platform/shell.h"

#include <cerrno>
#include <cstdlib>
#include <thread>

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace platform {

namespace {

constexpr long kTimeoutMs = 8000;

size_t appendBody(char *data, size_t size, size_t count, void *body)
{
    static_cast<std::string *>(body)->append(data, size * count);
    return size * count;
}

// Starts a program found on PATH with the given arguments; the child's pid, or -1.
pid_t spawn(const std::vector<std::string> &arguments, int stdout_fd)
{
    std::vector<std::string> copy = arguments;
    std::vector<char *> argv;
    for (auto &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdout_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    pid_t pid = -1;
    int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

} // namespace

bool http_get(const std::string &url, std::string &body)
{
    std::string address = url.substr(0, url.find_first_of("?#"));
    bool secure = address.rfind("https://", 0) == 0;
    if (!secure && address.rfind("http://", 0) != 0)
        return false;
    CURL *curl = curl_easy_init();
    if (!curl)
        return false;
    std::string text;
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Vonta");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kTimeoutMs);
    // No byte for 8 seconds while sending or receiving ends the transfer.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kTimeoutMs / 1000);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &text);
    CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // Only a 200 response's body is read into 'body' (all of it, or what came before a failure).
    if (status == 200)
        body = std::move(text);
    return result == CURLE_OK && status == 200;
}

bool open_url(const std::string &url)
{
    if (url.empty())
        return false;
    pid_t pid = spawn({"xdg-open", url}, -1);
    if (pid < 0)
        return false;
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
}

bool ui_language_is_japanese()
{
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(name);
        if (value && value[0])
            return value[0] == 'j' && value[1] == 'a' && (value[2] == 0 || value[2] == '_' || value[2] == '.' || value[2] == '@');
    }
    return false;
}

std::vector<std::string> japanese_font_files()
{
    return {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
            "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
            "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf"};
}

FileChooser::~FileChooser()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
        ::close(out_);
}

bool FileChooser::start(bool multi)
{
    if (pid_ > 0)
        return false;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> arguments = {"zenity", "--file-selection", "--title=Vonta"};
    if (multi) {
        arguments.push_back("--multiple");
        arguments.push_back("--separator=\n");
    }
    pid_t pid = spawn(arguments, fds[1]);
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return false;
    }
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    pid_ = pid;
    out_ = fds[0];
    text_.clear();
    return true;
}

bool FileChooser::finished(std::vector<std::string> &paths)
{
    paths.clear();
    if (pid_ <= 0)
        return true;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out_, buffer, sizeof buffer)) > 0)
        text_.append(buffer, size_t(n));
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_)
        return false;
    while ((n = ::read(out_, buffer, sizeof buffer)) > 0)
        text_.append(buffer, size_t(n));
    ::close(out_);
    out_ = -1;
    pid_ = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        size_t start = 0;
        while (start < text_.size()) {
            size_t end = text_.find('\n', start);
            if (end == std::string::npos)
                end = text_.size();
            std::string path = text_.substr(start, end - start);
            struct stat st{};
            // Only existing files are handed on.
            if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                paths.push_back(path);
            start = end + 1;
        }
    }
    return true;
}

} // namespace platform
