/*
 * Runs the download and URL-opening code against servers on the loopback address. One HTTPS
 * server, a child process with a fresh certificate, is shared by the fixture's tests: it is
 * started before the first of them, reports its port through a pipe, and is stopped after the
 * last. The tests ask it for different paths, with or without its certificate as the accepted
 * authority. Two tests stand apart: one brings its own silent socket, the other checks which URLs
 * count as web addresses.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/platform/https_fetch.h"
#include "host/platform/open_url.h"
#include "ui/update_manifest.h"

// POSIX leaves this declaration to the program; it hands the child the test's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// A local HTTPS server with a certificate made for 127.0.0.1 at test time.
class HttpsServer {
public:
    fs::path dir;
    int port = 0;

    bool start() {
        std::string tmpl = (fs::temp_directory_path() / "vonta-https-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) return false;
        dir = tmpl;
        const std::string cmd = std::string(VONTA_OPENSSL) +
            " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
            " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
            " -keyout '" + (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() +
            "' >/dev/null 2>&1";
        // The certificate is self-signed and names the IP address as subjectAltName, because
        // clients match a numeric host against that entry.
        if (std::system(cmd.c_str()) != 0) return false;

        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // The child must not keep the write end of its own input, or it would never see end of
        // file when stop() closes the parent's end.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
        const char* argv[] = {VONTA_PYTHON3, VONTA_HTTPS_SERVER, cert.c_str(), key.c_str(), nullptr};
        const int rc = posix_spawn(&pid_, VONTA_PYTHON3, &actions, nullptr,
                                   const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        if (rc != 0) {
            ::close(out[0]);
            pid_ = -1;
            return false;
        }
        // The child's first output line is its port, read byte by byte: "41873\n" gives 41873. If
        // the child dies first, read() returns 0, since the parent has closed its own write end;
        // the line stays empty, atoi gives 0 and start() fails.
        std::string line;
        char c;
        while (line.size() < 16 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        port = std::atoi(line.c_str());
        return port > 0;
    }
    // Also fits a start() that failed half way: descriptors and pid are still -1 and the folder
    // may be empty, so those steps are skipped.
    void stop() {
        if (stdin_ >= 0) ::close(stdin_);  // the server ends when its input closes
        stdin_ = -1;
        if (pid_ > 0) {
            int status = 0;
            // Gives the child up to 200 waits of 10 ms, about 2 s, to end by itself. Once this
            // loop has reaped it, the next waitpid returns -1 rather than 0, so the kill is only
            // for a child still running.
            for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(10000);
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
            pid_ = -1;
        }
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port) + path;
    }
    net::FetchOptions trusted() const {
        net::FetchOptions o;
        // A self-signed certificate is its own issuer, so the server's certificate file doubles as
        // the authority to check it against.
        o.ca_file = (dir / "cert.pem").string();
        return o;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
};

class HttpsFetchTest : public ::testing::Test {
protected:
    static HttpsServer server;
    static void SetUpTestSuite() {
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(v);
        ASSERT_TRUE(server.start());
    }
    static void TearDownTestSuite() { server.stop(); }
};
HttpsServer HttpsFetchTest::server;

TEST_F(HttpsFetchTest, StatusTwoHundredGivesTheVersion) {
    std::string body;
    long status = 0;
    ASSERT_TRUE(net::https_fetch(server.url("/products/vonta/latest.json"), body, server.trusted(), &status));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(ui::manifest_platform_version(body, "windows"), "0.2.0");
}

TEST_F(HttpsFetchTest, OtherAnswersGiveNone) {
    std::string body;
    long status = 0;
    // The status is filled in even when the fetch fails, which tells a refused answer from a lost
    // connection.
    EXPECT_FALSE(net::https_fetch(server.url("/missing"), body, server.trusted(), &status));
    EXPECT_EQ(status, 404);
    EXPECT_FALSE(net::https_fetch(server.url("/redirect"), body, server.trusted(), &status));
    // Seeing 302 itself, not the status of the redirect's target, shows that the redirect was not
    // followed.
    EXPECT_EQ(status, 302);
    // A body that ends before its declared length.
    EXPECT_FALSE(net::https_fetch(server.url("/short"), body, server.trusted(), &status));
    // The headers arrived with 200 and the fetch still failed, so callers must go by the return
    // value, not by the status.
    EXPECT_EQ(status, 200);
    // A body over the cap.
    net::FetchOptions small = server.trusted();
    // The cap is 1048576 bytes; after the failure the body may hold a part, but not more than
    // this.
    small.max_body = 1u << 20;
    EXPECT_FALSE(net::https_fetch(server.url("/big"), body, small));
    EXPECT_LE(body.size(), small.max_body);
}

TEST_F(HttpsFetchTest, CertificateIsChecked) {
    std::string body;
    // The system's store does not know the test certificate.
    EXPECT_FALSE(net::https_fetch(server.url("/products/vonta/latest.json"), body, net::FetchOptions{}));
    // This call takes no options, so its defaults must refuse the certificate too.
    EXPECT_FALSE(net::http_get(server.url("/products/vonta/latest.json"), body));
}

TEST_F(HttpsFetchTest, PlainHttpIsRefused) {
    std::string body;
    // Port, path and authority are those that succeed over https; only the scheme differs.
    EXPECT_FALSE(net::https_fetch("http://127.0.0.1:" + std::to_string(server.port) +
                                      "/products/vonta/latest.json", body, server.trusted()));
}

TEST(HttpsFetch, ServerThatNeverAnswersIsGivenUpWithinTheTimeOut) {
    // Accepts connections in the kernel's backlog and never says a word.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // The port stays zero, so the kernel picks a free one, which getsockname reads back for the
    // URL.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The kernel completes TCP connections for a listening socket without accept(), so the client
    // connects and then waits for a TLS answer that does not come.
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";

    std::string body;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(net::https_fetch(url, body, net::FetchOptions{}));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // The limit is 10000 ms in all, measured on a clock that does not jump when the system time is
    // set.
    EXPECT_LT(ms, 8000 + 2000);
    ::close(fd);
}

TEST(OpenUrl, OnlyWebUrlsGoToTheBrowser) {
    // The refused cases cover a missing host, other schemes, an upper-case scheme, blanks and line
    // breaks inside the URL, and a leading dash, which a command line could read as an option.
    struct Case {
        const char* url;
        bool web;
    } cases[] = {
        {"https://example.test/products/vonta/", true}, {"http://example.test/", true},
        {"https://", false}, {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
        {"HTTPS://example.test/", false}, {"https://example.test/a b", false},
        {"https://example.test/\n--x", false}, {"-https://example.test/", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(net::is_web_url(c.url), c.web) << c.url;
    // Refused before anything is started.
    EXPECT_FALSE(net::open_url("file:///etc/passwd"));
}

} // namespace
