// SPDX-License-Identifier: GPL-3.0-or-later
// pelidron-logger --publish mqtts:// against a Mosquitto whose TLS listener wants a client
// certificate and a password: a throwaway CA, the broker's certificate for 127.0.0.1 and the
// logger's, made with openssl in the test's folder. The subscriber reads on the broker's plain
// anonymous listener, so what it sees is what the logger got through.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fleet/fleet_format.h"
#include "tests/fleet/broker_fixture.h"

namespace {

using namespace std::chrono_literals;

bool Quietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A CA (`name`.pem/.key) and, signed by it, `leaf`.pem/.key with the subject alternative names
// `san` (none for a client's).
bool MakeCa(const std::string& folder, const std::string& name) {
    return Quietly(std::string(PELIDRON_OPENSSL) +
                   " req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + name + " -keyout " +
                   folder + "/" + name + ".key -out " + folder + "/" + name + ".pem");
}
bool MakeLeaf(const std::string& folder, const std::string& ca, const std::string& leaf,
              const std::string& san) {
    const std::string f = folder + "/";
    std::ofstream(f + leaf + ".ext") << (san.empty() ? "" : "subjectAltName=" + san + "\n");
    return Quietly(std::string(PELIDRON_OPENSSL) + " req -newkey rsa:2048 -nodes -subj /CN=" +
                   leaf + " -keyout " + f + leaf + ".key -out " + f + leaf + ".csr") &&
           Quietly(std::string(PELIDRON_OPENSSL) + " x509 -req -days 2 -in " + f + leaf +
                   ".csr -CA " + f + ca + ".pem -CAkey " + f + ca +
                   ".key -CAcreateserial -extfile " + f + leaf + ".ext -out " + f + leaf + ".pem");
}

std::size_t ReportLines(const std::vector<fleet_test::Message>& messages) {
    std::size_t count = 0;
    for (const auto& message : messages) {
        if (!message.topic.ends_with("/reports")) continue;
        fleet::Batch batch;
        EXPECT_EQ(fleet::Decode(message.payload, batch), "");
        for (const auto& item : batch.items) count += item.kind == fleet::Item::Kind::Report;
    }
    return count;
}

// The rows of the logger's files under `folder`.
std::size_t FileRows(const std::string& folder) {
    std::size_t rows = 0;
    if (!std::filesystem::exists(folder)) return 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            rows += !line.empty() && line[0] >= '0' && line[0] <= '9';
    }
    return rows;
}

class TlsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelidron-tls-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        // Mosquitto started as root reads its files as the user mosquitto.
        ::chmod(folder_.c_str(), 0755);
        ASSERT_TRUE(MakeCa(folder_, "ca") && MakeCa(folder_, "otherca") &&
                    MakeLeaf(folder_, "ca", "server", "IP:127.0.0.1,DNS:localhost") &&
                    MakeLeaf(folder_, "ca", "client", ""))
            << "openssl could not make the certificates in " << folder_;
        ASSERT_TRUE(Quietly(std::string(PELIDRON_MOSQUITTO_PASSWD) + " -c -b " + folder_ +
                            "/passwd logger 'a long s3cret'"));
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            ::chmod(entry.path().c_str(), 0644);
        port_ = fleet_test::FreePort();
        tlsPort_ = fleet_test::FreePort();
        const std::string f = folder_ + "/";
        broker_ = std::make_unique<fleet_test::Broker>(
            folder_, port_,
            "listener " + std::to_string(tlsPort_) + " 127.0.0.1\ncafile " + f +
                "ca.pem\ncertfile " + f + "server.pem\nkeyfile " + f +
                "server.key\nrequire_certificate true\npassword_file " + f +
                "passwd\nallow_anonymous false\n");
        ASSERT_TRUE(broker_->Start()) << "mosquitto did not listen on 127.0.0.1:" << port_;
        subscriber_ = std::make_unique<fleet_test::Subscriber>(port_, "tls-subscriber", "lab/#");
        ASSERT_TRUE(subscriber_->Connected(5s));
    }
    void TearDown() override {
        if (logger_ > 0) fleet_test::EndProcess(logger_, SIGKILL);
        subscriber_.reset();
        broker_.reset();
        if (!HasFailure()) std::filesystem::remove_all(folder_);
    }
    // A recording of `count` rows a millisecond apart.
    std::string Recording(int count) {
        const std::string path = folder_ + "/bench.csv";
        std::ofstream out(path);
        out << "# pelidron 1.0.0\n# board: USB 1784:07d8\n# started: 2026-12-22T07:01:02+01:00\n"
               "time_s,A,B,C,D,E,F,G,H\n";
        for (int i = 1; i <= count; ++i) {
            char row[64];
            std::snprintf(row, sizeof row, "%d.%06d,%d,1,2,3,4,5,6,%d\n", i / 1000,
                          (i % 1000) * 1000, i % 256, 255 - i % 256);
            out << row;
        }
        return path;
    }
    void StartLogger(const std::string& recording, const std::string& ca,
                     const std::string& password) {
        const std::string f = folder_ + "/";
        std::ofstream(f + "credentials") << "logger\n" << password << "\n";
        logger_ = fleet_test::Spawn(
            PELIDRON_LOGGER,
            {"--replay", recording, "--publish",
             "mqtts://127.0.0.1:" + std::to_string(tlsPort_) + "/lab", "--mqtt-ca", f + ca,
             "--mqtt-cert", f + "client.pem", "--mqtt-key", f + "client.key", "--mqtt-credentials",
             f + "credentials", "-o", f + "out/%H%M%S.csv"},
            f + "logger.log");
    }
    std::string LoggerLog() {
        std::ifstream in(folder_ + "/logger.log");
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::string folder_;
    int port_ = 0;
    int tlsPort_ = 0;
    std::unique_ptr<fleet_test::Broker> broker_;
    std::unique_ptr<fleet_test::Subscriber> subscriber_;
    pid_t logger_ = -1;
};

TEST_F(TlsTest, EveryReportThroughTlsWithACertificateAndAPassword) {
    constexpr int kRows = 1500;
    StartLogger(Recording(kRows), "ca.pem", "a long s3cret");
    ASSERT_TRUE(subscriber_->WaitFor(
        [](const auto& messages) { return ReportLines(messages) >= kRows; }, 30s))
        << ReportLines(subscriber_->Messages()) << "\n"
        << LoggerLog();
    EXPECT_EQ(fleet_test::EndProcess(logger_, SIGTERM), 0) << LoggerLog();
    logger_ = -1;
    EXPECT_EQ(ReportLines(subscriber_->Messages()), static_cast<std::size_t>(kRows));
    EXPECT_EQ(LoggerLog().find("cannot publish"), std::string::npos) << LoggerLog();
    EXPECT_EQ(FileRows(folder_ + "/out"), static_cast<std::size_t>(kRows));
}

// Refused: said once, in one line, nothing reaches the broker, and the files are whole.
TEST_F(TlsTest, RefusedSaysWhyPublishesNothingAndTheFilesComplete) {
    struct Case {
        const char* name;
        const char* ca;
        const char* password;
        const char* said;
    };
    const Case cases[] = {
        {"a CA that did not sign the broker's certificate", "otherca.pem", "a long s3cret", "TLS"},
        {"a wrong password", "ca.pem", "not the s3cret", "not authorised"},
    };
    constexpr int kRows = 1500;
    const std::string recording = Recording(kRows);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_ + "/out");
        std::filesystem::remove(folder_ + "/logger.log");
        StartLogger(recording, c.ca, c.password);
        // The replay takes 1.5 s; the publisher keeps trying meanwhile.
        std::this_thread::sleep_for(4s);
        EXPECT_EQ(fleet_test::EndProcess(logger_, SIGTERM), 0) << LoggerLog();
        logger_ = -1;
        const std::string log = LoggerLog();
        const auto said = log.find("cannot publish to 127.0.0.1:" + std::to_string(tlsPort_));
        ASSERT_NE(said, std::string::npos) << log;
        const std::string line = log.substr(said, log.find('\n', said) - said);
        EXPECT_NE(line.find(c.said), std::string::npos) << line;
        EXPECT_EQ(log.find("cannot publish", said + 1), std::string::npos) << log;
        EXPECT_TRUE(subscriber_->Messages().empty());
        EXPECT_EQ(FileRows(folder_ + "/out"), static_cast<std::size_t>(kRows)) << log;
    }
}

}  // namespace
