/*
 * Covers the parts of the update check that need no network or window: reading the version and
 * page address from the manifest text, comparing versions, deciding whether a check is due, and
 * wording the result. Tables of inputs and expected results drive most of it, with the row's text
 * printed on a mismatch in some of them. The C-style forms are tested beside the C++ ones and must
 * agree with them, also for null pointers and short buffers.
 */
#include <gtest/gtest.h>

#include "ui/update_manifest.h"

namespace {

// One manifest text with the version and page expected from it. An empty string means nothing
// usable was found; the lookups have no separate error result.
struct ManifestCase {
    const char* what;
    const char* body;
    const char* version;
    const char* page;
};

const ManifestCase kManifests[] = {
    {"members present",
     R"({"latest":{"windows":{"version":"0.2.0"}},"productPageUrl":"https://example.test/p/"})",
     "0.2.0", "https://example.test/p/"},
    {"white space and other members",
     "{ \"name\" : \"x\", \"latest\" :\n\t{ \"linux\": {\"version\": \"9.9\"}, \"windows\" : { \"date\": \"x\", \"version\" : \"0.1.10\" } } }",
     "0.1.10", ""},
    {"no latest", R"({"windows":{"version":"0.2.0"}})", "", ""},
    {"no platform", R"({"latest":{"linux":{"version":"0.2.0"}}})", "", ""},
    {"no version", R"({"latest":{"windows":{"v":"0.2.0"}}})", "", ""},
    {"platform is a string", R"({"latest":{"windows":"0.2.0","x":{"version":"1"}}})", "", ""},
    {"latest is a string", R"({"latest":"0.2.0"})", "", ""},
    {"version is a number", R"({"latest":{"windows":{"version":2}}})", "", ""},
    {"latest only deeper down", R"({"a":{"latest":{"windows":{"version":"0.2.0"}}}})", "", ""},
    {"outermost object never closes", R"({"latest":{"windows":{"version":"0.2.0"}})", "", ""},
    {"key-like text as a value", R"({"k":"latest","latest":{"windows":{"version":"0.3"}}})", "0.3", ""},
    {"braces inside strings", R"({"latest":{"windows":{"note":"}{","version":"0.4"}}})", "0.4", ""},
    {"escaped quote ends the value", R"({"latest":{"windows":{"version":"0.2\"x\""}}})", "0.2\\", ""},
    {"page not http(s)", R"({"latest":{},"productPageUrl":"ftp://example.test/"})", "", ""},
    {"page with a script scheme", R"j({"productPageUrl":"javascript:alert(1)"})j", "", ""},
    {"page not a string", R"({"productPageUrl":12,"x":"https://a/"})", "", ""},
    {"page first occurrence, any depth",
     R"({"a":{"productPageUrl":"http://one.test/"},"productPageUrl":"https://two.test/"})", "",
     "http://one.test/"},
    {"nothing", "", "", ""},
};

TEST(UpdateManifest, VersionAndProductPage) {
    for (const auto& c : kManifests) {
        EXPECT_EQ(ui::manifest_platform_version(c.body, "windows"), c.version) << c.what;
        EXPECT_EQ(ui::manifest_page_url(c.body), c.page) << c.what;
    }
}

TEST(UpdateManifest, ScannerPieces) {
    EXPECT_EQ(ui::json_member_object(R"({"a":{"b":{}},"c":1})", "a"), R"({"b":{}})");
    // The first "a" holds a number, so the result is empty even though a later "a" holds an
    // object.
    EXPECT_EQ(ui::json_member_object(R"({"a":1,"a":{"b":2}})", "a"), "");  // first match decides
    // `pos` is carried from call to call: each match moves it on, so the same key gives "one",
    // then "two", then nothing.
    std::size_t pos = 0;
    const std::string text = R"("k":"one","k" : "two")";
    EXPECT_EQ(ui::json_string_after_key(text, pos, "k"), "one");
    EXPECT_EQ(ui::json_string_after_key(text, pos, "k"), "two");
    EXPECT_EQ(ui::json_string_after_key(text, pos, "k"), "");
}

// Parts compare as numbers, so 0.1.10 is above 0.1.4 and 2 is below 10. Missing parts count as 0,
// which makes 1.2 equal to 1.2.0, and letters after a number are ignored. The two very long
// numbers, both beyond 32 bits, compare as equal.
TEST(UpdateVersions, Comparison) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"0.1.10", "0.1.4", 1}, {"0.1.4.0", "0.1.4", 0}, {"v0.2", "0.1.4", 1},
        {"0.1.4beta", "0.1.4", 0}, {"1.2", "1.2.0", 0}, {"0.1.3", "0.1.4", -1},
        {"", "0", 0}, {"2", "10", -1}, {"99999999999", "9999999999", 0},
        {"1.2.3", "1.3", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ui::compare_versions(std::string(c.a), std::string(c.b)), c.result) << c.a << " " << c.b;
        // The overload for C strings must give the same order as the one for std::string.
        EXPECT_EQ(ui::compare_versions(c.a, c.b), c.result) << c.a << " " << c.b;
    }
    // A null version compares like 0.
    EXPECT_EQ(ui::compare_versions(nullptr, "0.0"), 0);
}

TEST(UpdateVersions, NewerAndDue) {
    // The arguments are the running version, the latest one and the dismissed one. An empty latest
    // version is never newer.
    EXPECT_FALSE(ui::update_is_newer("0.1.4", "", ""));
    EXPECT_FALSE(ui::update_is_newer("0.1.4", "0.1.4", ""));
    EXPECT_TRUE(ui::update_is_newer("0.1.4", "0.2.0", ""));
    EXPECT_FALSE(ui::update_is_newer("0.1.4", "0.2.0", "0.2.0"));
    // A dismissal silences just that version: with 0.2.0 dismissed, 0.2.1 is still announced.
    EXPECT_TRUE(ui::update_is_newer("0.1.4", "0.2.1", "0.2.0"));
    EXPECT_EQ(ui::update_is_newer_c("0.1.4", "0.2.1", nullptr), 1);

    const std::int64_t now = 1700000000;
    EXPECT_FALSE(ui::update_due(now, now - 86399));
    EXPECT_TRUE(ui::update_due(now, now - 86400));
    // A last check in the future, as after the clock was set back, is due at once; otherwise
    // checks could stop until the clock caught up.
    EXPECT_TRUE(ui::update_due(now, now + 5));
    EXPECT_TRUE(ui::update_due(now, 0));
    EXPECT_FALSE(ui::update_due_c(now, now));
}

// An empty latest version selects the failure text, with the error in brackets if there is one. A
// latest version below the running one, such as 0.1.3 against 0.1.4, reads as up to date.
TEST(UpdateMessages, EnglishAndJapanese) {
    struct Case {
        const char* latest;
        bool ja;
        const char* error;
        const char* text;
    } cases[] = {
        {"0.2.0", false, "", "A new version 0.2.0 is available (you have 0.1.4)."},
        {"0.2.0", true, "", "新しい版 0.2.0 があります(今は 0.1.4)。"},
        {"0.1.4", false, "", "You have the latest version (0.1.4)."},
        {"0.1.3", true, "", "最新の版です(0.1.4)。"},
        {"", false, "", "Could not check for updates."},
        {"", true, "", "確認できませんでした。"},
        {"", false, "timeout", "Could not check for updates (timeout)."},
        {"", true, "timeout", "確認できませんでした(timeout)。"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::update_message("0.1.4", c.latest, c.ja, c.error), c.text);
    EXPECT_EQ(ui::update_message_newer("0.1.4", "0.2.0", false),
              "A new version 0.2.0 is available (you have 0.1.4).");
}

// The C forms return the length without the closing NUL, or 0 when the result does not fit, so
// text is never reported as cut short. This message has 36 characters: a buffer of 36 gives 0 and
// one of 37 gives 36.
TEST(UpdateMessages, BufferForms) {
    char buf[64];
    const std::string up = "You have the latest version (0.1.4).";
    EXPECT_EQ(ui::update_message_c("0.1.4", "0.1.4", false, nullptr, buf, sizeof buf),
              static_cast<int>(up.size()));
    EXPECT_EQ(std::string(buf), up);
    EXPECT_EQ(ui::update_message_c("0.1.4", "0.1.4", false, nullptr, buf, static_cast<int>(up.size())), 0);
    EXPECT_EQ(ui::update_message_c("0.1.4", "0.1.4", false, nullptr, buf, static_cast<int>(up.size()) + 1),
              static_cast<int>(up.size()));
    EXPECT_EQ(ui::update_message_c("0.1.4", "0.1.4", false, nullptr, nullptr, 64), 0);
    EXPECT_EQ(ui::update_message_c("0.1.4", "0.1.4", false, nullptr, buf, 0), 0);

    const char* body = R"({"latest":{"windows":{"version":"0.2.0"}}})";
    EXPECT_EQ(ui::manifest_version_c(body, "windows", buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "0.2.0");
    // "0.2.0" needs six bytes with its NUL. A caller cannot tell this 0 from the 0 for a missing
    // platform or a null body.
    EXPECT_EQ(ui::manifest_version_c(body, "windows", buf, 5), 0);
    EXPECT_EQ(ui::manifest_version_c(body, "linux", buf, sizeof buf), 0);
    EXPECT_EQ(ui::manifest_version_c(nullptr, "windows", buf, sizeof buf), 0);
}

} // namespace
