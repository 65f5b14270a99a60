// SPDX-License-Identifier: GPL-3.0-or-later
// The credentials file both programs read: what counts as the user name and password, and
// what is refused with a reason.
#include "fleet/credentials.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

TEST(Credentials, TheFirstTwoLinesTrimmed) {
    struct Case {
        std::string text;
        bool ok;
        std::string user;
        std::string password;
    };
    const Case cases[] = {
        {"lab\nsecret\n", true, "lab", "secret"},
        {"lab\r\nsecret\r\n", true, "lab", "secret"},  // written on another system
        {"  lab  \n\tsecret \n", true, "lab", "secret"},
        {"lab\n", true, "lab", ""},  // no password
        {"lab", true, "lab", ""},
        {"lab\nsecret\nthird line\n", true, "lab", "secret"},
        {"pass word\nwith spaces inside\n", true, "pass word", "with spaces inside"},
        {"", false, "", ""},
        {"\nsecret\n", false, "", ""},  // the password alone is no user
        {"   \r\nsecret\n", false, "", ""},
    };
    for (const Case& c : cases) {
        fleet::Credentials credentials{"before", "before"};
        std::string error;
        EXPECT_EQ(fleet::ParseCredentials(c.text, credentials, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(credentials.user, c.user) << c.text;
            EXPECT_EQ(credentials.password, c.password) << c.text;
        } else {
            EXPECT_EQ(credentials.user, "before") << "a refused file changes nothing";
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(Credentials, AFileThatIsNoCredentialsFileIsRefusedWithItsReason) {
    const std::string folder = ::testing::TempDir();
    const std::string good = folder + "/credentials-good";
    const std::string large = folder + "/credentials-large";
    std::ofstream(good) << "lab\nsecret\n";
    std::ofstream(large) << "lab\nsecret\n" << std::string(5000, 'x');
    struct Case {
        std::string path;
        bool ok;
        std::string words;
    };
    const Case cases[] = {
        {good, true, ""},
        {folder + "/credentials-none", false,
         "cannot read the credentials " + folder + "/credentials-none: No such file"},
        {large, false, "are over 4096 bytes"},
    };
    for (const Case& c : cases) {
        fleet::Credentials credentials;
        std::string error;
        EXPECT_EQ(fleet::ReadCredentials(c.path, credentials, error), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(credentials.user, "lab");
            EXPECT_EQ(credentials.password, "secret");
        } else {
            EXPECT_NE(error.find(c.words), std::string::npos) << error;
        }
    }
    ::unlink(good.c_str());
    ::unlink(large.c_str());
}

}  // namespace
