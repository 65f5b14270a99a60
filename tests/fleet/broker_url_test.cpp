// SPDX-License-Identifier: GPL-3.0-or-later
#include "fleet/broker_url.h"

#include <gtest/gtest.h>

namespace {

struct Good {
    const char* text;
    bool plain;  // --plain-mqtt
    bool tls;
    const char* host;
    int port;
    const char* prefix;
};

TEST(BrokerUrl, TakesTheFormsALabWrites) {
    const Good cases[] = {
        {"mqtt://localhost/lab", false, false, "localhost", 1883, "lab"},
        {"mqtt://127.0.0.1:18830/lab/bench", false, false, "127.0.0.1", 18830, "lab/bench"},
        {"mqtt://127.9.8.7/lab/", false, false, "127.9.8.7", 1883, "lab"},
        {"mqtt://[::1]:1884/a", false, false, "::1", 1884, "a"},
        {"mqtts://broker.lab/pelidron", false, true, "broker.lab", 8883, "pelidron"},
        {"mqtts://[fd00::5]:9000/x/y/z", false, true, "fd00::5", 9000, "x/y/z"},
        {"mqtt://broker.lab:1883/lab", true, false, "broker.lab", 1883, "lab"},
        {"mqtt://10.0.0.2/lab", true, false, "10.0.0.2", 1883, "lab"},
    };
    for (const Good& c : cases) {
        SCOPED_TRACE(c.text);
        const fleet::ParsedUrl parsed = fleet::ParseBrokerUrl(c.text, c.plain);
        ASSERT_TRUE(parsed.url) << parsed.error;
        EXPECT_EQ(parsed.url->tls, c.tls);
        EXPECT_EQ(parsed.url->host, c.host);
        EXPECT_EQ(parsed.url->port, c.port);
        EXPECT_EQ(parsed.url->prefix, c.prefix);
    }
}

TEST(BrokerUrl, RefusesWithAReason) {
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"http://localhost/lab", "expected mqtt://HOST"},
        {"mqtt://localhost", "no prefix"},
        {"mqtt://localhost/", "no prefix"},
        {"mqtt:///lab", "no host"},
        {"mqtt://localhost:0/lab", "not 1 to 65535"},
        {"mqtt://localhost:65536/lab", "not 1 to 65535"},
        {"mqtt://localhost:12x/lab", "not 1 to 65535"},
        {"mqtt://localhost:/lab", "expected"},
        {"mqtt://[::1/lab", "expected"},
        {"mqtt://localhost/lab/+/x", "not topic levels"},
        {"mqtt://localhost/lab//x", "not topic levels"},
        {"mqtt://localhost//lab", "not topic levels"},
        {"mqtt://localhost/lab/#", "not topic levels"},
        {"mqtt://user:secret@localhost/lab", "ps"},
        // Plain MQTT off the loopback without --plain-mqtt.
        {"mqtt://broker.lab/lab", "--plain-mqtt"},
        {"mqtt://128.0.0.1/lab", "--plain-mqtt"},
        {"mqtt://[fd00::1]/lab", "--plain-mqtt"},
        {"mqtt://localhost.evil/lab", "--plain-mqtt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const fleet::ParsedUrl parsed = fleet::ParseBrokerUrl(c.text, false);
        EXPECT_FALSE(parsed.url);
        EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
    }
}

}  // namespace
