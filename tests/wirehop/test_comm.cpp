// The serial port layer: the look-ahead over a device, the single-player pipe pair, and the
// opening of the ports from config.ini and the connection word.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "machine/dos.hpp"
#include "tests/support/scratch.hpp"
#include "wirehop/comm.hpp"

namespace {

// Given a single-player pair, whose client port (0) writes what the server port (1) reads.
class CommPipes : public testing::Test {
protected:
    void SetUp() override {
        testing::internal::CaptureStdout();
        ASSERT_EQ(CommReadConfigFile("single", phone_), 2);
        testing::internal::GetCapturedStdout();
    }
    // The next test opens its own pair: nothing of this one stays open.
    void TearDown() override {
        CommCloseAll();
        G_clientAndServerExist = FALSE;
    }

    // Puts bytes on the line towards the server port, and makes the server port current.
    static void arrive(const std::vector<T_byte8>& bytes) {
        CommSetActivePortN(0);
        CommSendData(bytes.data(), static_cast<T_word16>(bytes.size()));
        CommSetActivePortN(1);
    }

    testsupport::ScratchDirectory scratch_;
    char phone_[COMM_PHONE_NUMBER_SIZE] = "x";
};

TEST_F(CommPipes, ScanningLooksAheadWithoutConsuming) {
    arrive({10, 11, 12, 13, 14});

    // When two bytes are scanned, they are those first in line, and still available
    T_byte8 scanned[2] = {};
    EXPECT_EQ(CommScanData(scanned, 2), 2);
    EXPECT_EQ(scanned[0], 10);
    EXPECT_EQ(scanned[1], 11);
    EXPECT_EQ(CommGetReadBufferLength(), 5);

    // Then reads take the bytes in arrival order, from the look-ahead first
    EXPECT_EQ(CommScanByte(), 10);
    EXPECT_EQ(CommScanByte(), 10);
    EXPECT_EQ(CommReadByte(), 10);
    EXPECT_EQ(CommScanByte(), 11);
    T_byte8 read[4] = {};
    EXPECT_EQ(CommReadData(read, 4), 4);
    EXPECT_EQ(std::vector<T_byte8>(read, read + 4), (std::vector<T_byte8>{11, 12, 13, 14}));
    EXPECT_EQ(CommReadByte(), -1);
    EXPECT_EQ(CommScanByte(), -1);
    EXPECT_EQ(CommReadData(read, 4), 0);
}

TEST_F(CommPipes, AScanBeyondTheBytesHeldGivesZerosAndARewindUnreads) {
    arrive({1, 2, 3});
    T_byte8 scanned[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(CommScanData(scanned, 5), 5);
    EXPECT_EQ(std::vector<T_byte8>(scanned, scanned + 5), (std::vector<T_byte8>{1, 2, 3, 0, 0}));

    // When two bytes were read from the look-ahead and are rewound, they come again
    EXPECT_EQ(CommReadByte(), 1);
    EXPECT_EQ(CommReadByte(), 2);
    CommRewindScan(2);
    EXPECT_EQ(CommGetReadBufferLength(), 3);
    EXPECT_EQ(CommReadByte(), 1);
    EXPECT_EQ(CommReadByte(), 2);
    EXPECT_EQ(CommReadByte(), 3);
}

TEST_F(CommPipes, TheLookAheadWrapsAtItsEnd) {
    // Given a look-ahead whose start has moved close to the end of its storage
    std::vector<T_byte8> first(190, 0x55);
    arrive(first);
    std::vector<T_byte8> scratch(190);
    CommScanData(scratch.data(), 190);
    CommReadData(scratch.data(), 190);

    // When 20 further bytes are scanned, they wrap around and come out in order
    std::vector<T_byte8> second;
    for (T_byte8 value = 0; value < 20; value++) second.push_back(value);
    arrive(second);
    std::vector<T_byte8> scanned(20);
    CommScanData(scanned.data(), 20);
    EXPECT_EQ(scanned, second);
    EXPECT_EQ(G_ports[1]->lookAheadEnd, 10);
    std::vector<T_byte8> read(20);
    EXPECT_EQ(CommReadData(read.data(), 20), 20);
    EXPECT_EQ(read, second);
}

TEST_F(CommPipes, ThePairIsAFullDuplexLineThatDropsPastAThousandAndTwentyFour) {
    EXPECT_EQ(CommGetNumberPorts(), 2);
    EXPECT_TRUE(CommCheckClientAndServerExist());
    EXPECT_EQ(G_ports[0]->portType, COMM_TYPE_SELF_CLIENT);
    EXPECT_EQ(G_ports[1]->portType, COMM_TYPE_SELF);

    // A byte sent on the server port is read on the client port
    CommSetActivePortN(1);
    CommSendByte('s');
    CommSetActivePortN(0);
    EXPECT_EQ(CommGetReadBufferLength(), 1);
    EXPECT_EQ(CommReadByte(), 's');

    // 1025 bytes sent without reading: the last is dropped
    for (int index = 0; index < 1025; index++) CommSendByte(static_cast<T_byte8>(index));
    EXPECT_EQ(CommGetSendBufferLength(), 1024);
    CommSetActivePortN(1);
    EXPECT_EQ(CommGetReadBufferLength(), 1024);
    std::vector<T_byte8> all(1024);
    for (T_byte8& byte : all) byte = static_cast<T_byte8>(CommReadByte());
    EXPECT_EQ(all[0], 0);
    EXPECT_EQ(all[1023], static_cast<T_byte8>(1023));
    EXPECT_EQ(CommReadByte(), -1);
}

TEST_F(CommPipes, ClearingEmptiesLookAheadAndDevice) {
    arrive({1, 2, 3, 4});
    T_byte8 scanned[2];
    CommScanData(scanned, 2);
    CommClearPort();
    EXPECT_EQ(CommGetReadBufferLength(), 0);
}

TEST_F(CommPipes, ClosingAllReleasesThePipes) {
    CommCloseAll();
    EXPECT_EQ(CommGetNumberPorts(), 0);
    EXPECT_EQ(G_selfComm, nullptr);
    EXPECT_EQ(G_selfClientComm, nullptr);
}

struct ConfigCase {
    const char* p_word;
    bool warns;
};

// The words that open a UART are tried with the UART driver's tests; here the words that
// give the single-player pair.
TEST(CommConfig, UnknownOrMissingWordsGiveSinglePlayerWithAWarning) {
    const ConfigCase cases[] = {
        {"single", false}, {"SiNgLe", false}, {"modem", true}, {"", true}, {nullptr, true},
    };
    for (const ConfigCase& testCase : cases) {
        testsupport::ScratchDirectory scratch;
        testsupport::writeFile("config.ini", "[serial]\nbaud = 9600\nioaddr = 0x3F8\nirq = 4\n");
        char phone[COMM_PHONE_NUMBER_SIZE];
        testing::internal::CaptureStdout();
        const T_word16 ports = CommReadConfigFile(testCase.p_word, phone);
        const std::string output = testing::internal::GetCapturedStdout();
        const std::string word = testCase.p_word ? testCase.p_word : "(none)";
        EXPECT_EQ(ports, 2) << word;
        EXPECT_EQ(CommGetConnectionType(), COMM_CONNECTION_SINGLE) << word;
        EXPECT_EQ(
            output == "Warning!  Unknown type of serial connection.\nDefaulting to single player mode.\n",
            testCase.warns)
            << word << ": " << output;
        EXPECT_TRUE(CommCheckClientAndServerExist());
        CommCloseAll();
        G_clientAndServerExist = FALSE;
    }
}

TEST(CommConfig, TheSettingsAreReadAsWrittenByTheSetup) {
    struct {
        const char* p_config;
        T_word16 ioaddr;
        T_word16 irq;
        T_word16 baud;
        const char* p_phone;
        const char* p_output;
    } const cases[] = {
        {"[serial]\nbaud = 57600\nioaddr = 0x3F8\nirq = 4\nphonenum = 555-1234\n", 0x3F8, 4, BAUD_RATE_57600,
         "555-1234", ""},
        {"[serial]\nbaud = 14400\nioaddr = 2F8\nirq = 3\n", 0x8, 3, BAUD_RATE_19200, "", ""},
        {"[serial]\nbaud = 0\nioaddr = 0x2e8\nirq = 5\n", 0x2E8, 5, BAUD_RATE_2400, "", ""},
        {"[serial]\nbaud = 38400\nirq = 4\n", 0x2F8, 4, BAUD_RATE_57600, "",
         "No serial settings in CONFIG.INI, using ioaddr 0x2F8.\n"},
        {"", 0x2F8, 3, BAUD_RATE_9600, "",
         "No serial settings in CONFIG.INI, using baud 9600, ioaddr 0x2F8, irq 3.\n"},
        // An address field left empty in setup, or one that names no address
        {"[serial]\nbaud = 9600\nioaddr = \nirq = 4\n", 0x2F8, 4, BAUD_RATE_9600, "",
         "No serial settings in CONFIG.INI, using ioaddr 0x2F8.\n"},
        {"[serial]\nbaud = 9600\nioaddr = 0x0\nirq = 4\n", 0x2F8, 4, BAUD_RATE_9600, "",
         "No serial settings in CONFIG.INI, using ioaddr 0x2F8.\n"},
        // Single player opens no port: values no port could take count as missing
        {"[serial]\nbaud = 115200\nioaddr = 0x2F8\nirq = 65539\n", 0x2F8, 3, BAUD_RATE_9600, "",
         "No serial settings in CONFIG.INI, using baud 9600, irq 3.\n"},
    };
    for (const auto& testCase : cases) {
        testsupport::ScratchDirectory scratch;
        testsupport::writeFile("config.ini", testCase.p_config);
        char phone[COMM_PHONE_NUMBER_SIZE] = "stale";
        testing::internal::CaptureStdout();
        CommReadConfigFile("single", phone);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), testCase.p_output) << testCase.p_config;
        EXPECT_STREQ(phone, testCase.p_phone);
        for (T_word16 index = 0; index < 2; index++) {
            EXPECT_EQ(G_ports[index]->addressOrComNum, testCase.ioaddr) << testCase.p_config;
            EXPECT_EQ(G_ports[index]->irq, testCase.irq) << testCase.p_config;
            EXPECT_EQ(G_ports[index]->baud, testCase.baud) << testCase.p_config;
        }
        CommSetActivePortN(0);
        EXPECT_EQ(CommConvertBaudTo32(CommGetBaudRate()),
                  std::vector<T_word32>({2400, 9600, 19200, 57600})[testCase.baud]);
        CommCloseAll();
        G_clientAndServerExist = FALSE;
        EXPECT_FALSE(std::filesystem::exists("config.bak"));
    }
}

TEST(CommConfig, AConfigurationTooLargeToBeReadWholeOpensNoPort) {
    testsupport::ScratchDirectory scratch;
    std::string config = "[serial]\nbaud = 9600\nioaddr = 0x2F8\nirq = 3\n[extra]\n";
    for (int i = 0; i < 40000; i++) config += "key" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    testsupport::writeFile("config.ini", config);
    char phone[COMM_PHONE_NUMBER_SIZE];
    testing::internal::CaptureStdout();
    EXPECT_EQ(CommReadConfigFile("single", phone), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "CONFIG.INI is too large: only its beginning was read.\n");
    EXPECT_FALSE(CommCheckClientAndServerExist());
}

TEST(CommConfigDeathTest, BrokenSettingsAndCallsStopWithTheirAssertions) {
    testsupport::ScratchDirectory scratch;
    EXPECT_EXIT(CommOpenPort(COMM_TYPE_SELF, 1, 3, BAUD_RATE_UNKNOWN), testing::ExitedWithCode(3),
                "Failure: baud < BAUD_RATE_UNKNOWN \\(FILE: COMM");
    EXPECT_EXIT(CommOpenPort(COMM_TYPE_SELF, 0, 3, BAUD_RATE_9600), testing::ExitedWithCode(3),
                "Failure: addressOrComNum != 0");
    EXPECT_EXIT(CommReadByte(), testing::ExitedWithCode(3), "Failure: G_currentPort != COMM_PORT_BAD");
    EXPECT_EXIT(CommSendData(nullptr, 1), testing::ExitedWithCode(3), "Failure: p_data != NULL");
    EXPECT_EXIT(CommSetActivePortN(0), testing::ExitedWithCode(3), "Failure: numOfPort < G_numPorts");
    EXPECT_EXIT(CommOpenPort(COMM_TYPE_UNKNOWN, 1, 3, 0), testing::ExitedWithCode(3),
                "Failure: type < COMM_TYPE_UNKNOWN");
}

TEST_F(CommPipes, LookAheadLimitsStopWithTheirAssertions) {
    T_byte8 scanned[MAX_SIZE_LOOK_AHEAD];
    CommSetActivePortN(1);
    EXPECT_EXIT(CommScanData(scanned, MAX_SIZE_LOOK_AHEAD), testing::ExitedWithCode(3),
                "Failure: numberBytes < MAX_SIZE_LOOK_AHEAD");
    EXPECT_EXIT(CommRewindScan(MAX_SIZE_LOOK_AHEAD + 1), testing::ExitedWithCode(3),
                "Failure: G_currentPort->lookAheadCount \\+ numChar <= MAX_SIZE_LOOK_AHEAD");
    EXPECT_EXIT(CommOpenPort(COMM_TYPE_SELF, 1, 3, 0), testing::ExitedWithCode(3),
                "Failure: G_selfComm == NULL");
}

}  // namespace
