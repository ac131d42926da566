// Desktop services: the web GET against a local server, the language test and the file
// dialog over a stand-in chooser program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/app/file_dialog.h"
#include "host/platform/shell.h"
#include "tests/host/temp_dir.h"

namespace {

// Answers one connection with 'reply' and keeps the request it read.
class OneShotServer {
public:
    explicit OneShotServer(std::string reply) : reply_(std::move(reply))
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(fd_, 1);
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            int peer = ::accept(fd_, nullptr, nullptr);
            char buffer[4096];
            while (request_.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request_.append(buffer, size_t(n));
            }
            ::send(peer, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            ::close(peer);
        });
    }
    ~OneShotServer()
    {
        thread_.join();
        ::close(fd_);
    }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    const std::string &request()
    {
        thread_.join();
        thread_ = std::thread([] {});
        return request_;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::string reply_, request_;
    std::thread thread_;
};

class ScopedEnv {
public:
    explicit ScopedEnv(const char *name) : name_(name)
    {
        const char *value = std::getenv(name);
        had_ = value != nullptr;
        if (had_)
            old_ = value;
    }
    ~ScopedEnv()
    {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }
    void set(const char *value)
    {
        if (value)
            ::setenv(name_, value, 1);
        else
            ::unsetenv(name_);
    }

private:
    const char *name_;
    bool had_ = false;
    std::string old_;
};

} // namespace

TEST(HttpGet, BodyOfA200WithoutTheQuery)
{
    OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\n{\"v\":\"1.2\"}");
    std::string body = "old";
    EXPECT_TRUE(platform::http_get(server.url("/update/manifest.json?x=1"), body));
    EXPECT_EQ(body, "{\"v\":\"1.2\"}");
    const std::string &request = server.request();
    EXPECT_EQ(request.rfind("GET /update/manifest.json HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("User-Agent: Vonta\r\n"), std::string::npos) << request;
}

TEST(HttpGet, OtherStatusesAndSchemesFail)
{
    OneShotServer server("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\nnope");
    std::string body = "kept";
    EXPECT_FALSE(platform::http_get(server.url("/missing"), body));
    EXPECT_EQ(body, "kept");
    EXPECT_FALSE(platform::http_get("file:///etc/passwd", body));
    EXPECT_FALSE(platform::http_get("ftp://127.0.0.1/x", body));
}

TEST(Language, JapaneseFromTheFirstSetLocaleVariable)
{
    ScopedEnv all("LC_ALL"), messages("LC_MESSAGES"), lang("LANG");
    struct Case {
        const char *all, *messages, *lang;
        bool japanese;
    } cases[] = {
        {nullptr, nullptr, "ja_JP.UTF-8", true}, {nullptr, nullptr, "en_US.UTF-8", false},
        {"C", nullptr, "ja_JP.UTF-8", false},    {nullptr, "ja_JP.UTF-8", "en_GB", true},
        {"", "", "ja", true},                    {nullptr, nullptr, "jam", false},
        {nullptr, nullptr, nullptr, false},
    };
    for (const Case &c : cases) {
        all.set(c.all);
        messages.set(c.messages);
        lang.set(c.lang);
        EXPECT_EQ(platform::ui_language_is_japanese(), c.japanese)
            << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-");
    }
}

namespace {

// PATH holding only a stand-in "zenity" that runs the given shell lines.
struct FakeChooser {
    TempDir dir;
    ScopedEnv path{"PATH"};
    explicit FakeChooser(const std::string &script)
    {
        if (!script.empty()) {
            std::string file = dir.file("zenity", "#!/bin/sh\n" + script + "\n");
            std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        }
        path.set(dir.path().c_str());
    }
};

std::vector<std::string> runDialog(bool multi, bool *called)
{
    std::vector<std::string> result;
    *called = false;
    app::request_file_dialog(multi, [&](std::vector<std::string> paths) {
        result = std::move(paths);
        *called = true;
    });
    for (int i = 0; i < 500 && !*called; ++i) {
        app::run_file_dialog();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return result;
}

} // namespace

TEST(FileDialog, ChosenFilesCancelAndNoChooser)
{
    TempDir files;
    std::string a = files.file("a.dim", "x"), b = files.file("b b.hdf", "y");
    bool called = false;
    {
        FakeChooser chooser("printf '%s\\n%s\\n%s\\n' '" + a + "' '" + b + "' '" + files.path("gone.dim") + "'");
        EXPECT_EQ(runDialog(true, &called), (std::vector<std::string>{a, b})); // missing files dropped
        EXPECT_TRUE(called);
    }
    {
        FakeChooser chooser("echo '" + a + "'; exit 1"); // cancelled
        EXPECT_TRUE(runDialog(false, &called).empty());
        EXPECT_TRUE(called);
    }
    {
        FakeChooser chooser(""); // no chooser program at all
        EXPECT_TRUE(runDialog(false, &called).empty());
        EXPECT_TRUE(called);
    }
    EXPECT_EQ(app::run_file_dialog(), -2);
}

TEST(FileDialog, ARequestWhileOneIsPendingIsDropped)
{
    FakeChooser chooser("");
    int first = 0, second = 0;
    app::request_file_dialog(false, [&](std::vector<std::string>) { ++first; });
    app::request_file_dialog(false, [&](std::vector<std::string>) { ++second; });
    app::run_file_dialog();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}
