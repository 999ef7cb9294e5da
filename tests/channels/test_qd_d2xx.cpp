/*
 * Exercises the D2XX channel and its library loader: how the library file is chosen, how every
 * call degrades when no library loads, and, against a fake library, listing, opening, line
 * settings, input and output, and unplugging. The FakeD2xx controller and TD2xxLibrary both load
 * the same ZP_FAKE_D2XX file, so devices added and altered through FakeD2xx are the ones the
 * channel sees, and fake.State reads back what the channel applied. Each test unsets
 * ZELVARPROG_D2XX_LIBRARY first because that variable overrides the file passed in.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "channels/fake_d2xx/fake_d2xx.h"
#include "channels/qd_d2xx.h"
#include "channels/qd_d2xx_lib.h"

namespace {

TEST(D2xxLibrary, FileNameComesFromTheEnvironmentThenTheSettingThenTheDefault) {
    // The variable must be absent here, or it would win over both the setting and the default.
    unsetenv("ZELVARPROG_D2XX_LIBRARY");
    // An empty setting falls back to the default file name.
    EXPECT_EQ(qd::TD2xxLibrary::LibraryFileName(""), "libftd2xx.so");
    EXPECT_EQ(qd::TD2xxLibrary::LibraryFileName("/opt/ftdi/libftd2xx.so"), "/opt/ftdi/libftd2xx.so");
    setenv("ZELVARPROG_D2XX_LIBRARY", "/tmp/other.so", 1);
    EXPECT_EQ(qd::TD2xxLibrary::LibraryFileName("/opt/ftdi/libftd2xx.so"), "/tmp/other.so");
    // Unset again so later tests get the setting or the default.
    unsetenv("ZELVARPROG_D2XX_LIBRARY");
}

TEST(D2xxLibrary, WithoutTheLibraryEveryCallFailsWithMinusOne) {
    unsetenv("ZELVARPROG_D2XX_LIBRARY");
    qd::TD2xxLibrary lib;
    // A path that cannot load leaves the library unloaded with a nonempty error text.
    EXPECT_FALSE(lib.LoadD2xx("/nonexistent/libzelvarprog-nothing.so"));
    EXPECT_FALSE(lib.LoadError().empty());
    uint32_t n = 7;
    // Unloaded, the call returns -1 and leaves the count untouched, so 7 stays 7.
    EXPECT_EQ(lib.ListDevices(&n, nullptr, qd::TD2xxLibrary::kListNumberOnly), -1);
    EXPECT_EQ(n, 7u);

    qd::TD2xxChannel ch(lib);
    EXPECT_TRUE(ch.ListD2xxDevices().empty());
    // Opening needs a loaded library: OpenD2xx gives -1, and Open's error text says the library is
    // not loaded.
    ch.SetD2xxParams(0x11, 0);
    EXPECT_EQ(ch.OpenD2xx(), -1);
    EXPECT_EQ(ch.D2xxStatusText(-1), "ошибка -1");
    std::string error;
    EXPECT_FALSE(ch.Open(error));
    EXPECT_NE(error.find("not loaded"), std::string::npos);
}

class D2xxOnFake : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("ZELVARPROG_D2XX_LIBRARY");
        // Every test here needs the fake loaded; the load error is printed if it is not.
        ASSERT_TRUE(lib.LoadD2xx(ZP_FAKE_D2XX)) << lib.LoadError();
        fake.Add(0x11);
    }
    // Member order matters: ch is built after lib, which it is given.
    FakeD2xx fake{ZP_FAKE_D2XX};
    qd::TD2xxLibrary lib;
    qd::TD2xxChannel ch{lib};
};

TEST_F(D2xxOnFake, ListsTheDevicesThatCanBeOpened) {
    fake.Add(0x12);
    fake.SetHeldElsewhere(0x12, 1);  // in use by another program
    fake.Add(0x13);
    fake.SetLocationUnreadable(0x13, 1);
    fake.Add(0x2A);
    // Of four devices, 0x12 is held elsewhere and 0x13 has an unreadable location, so only 0x11
    // and 0x2A remain; names use the location in decimal, 0x11 giving 17 and 0x2A giving 42.
    const auto items = ch.ListD2xxDevices();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].DisplayName, "D2XX 17");
    EXPECT_EQ(items[1].DisplayName, "D2XX 42");
    EXPECT_EQ(items[1].Location, 0x2A);
    EXPECT_FALSE(fake.State(0x11).open);  // probes do not keep the device

    ch.SetD2xxParams(0x11, 0);
    ASSERT_EQ(ch.OpenD2xx(), 0);
    EXPECT_EQ(ch.ListD2xxDevices().size(), 2u);  // our own device is still listed
}

TEST_F(D2xxOnFake, OpensWithTheLineSettingsOnceAndKeepsTheHandleWhenOpenedAgain) {
    ch.SetD2xxParams(0x11, 0);
    std::string error;
    // The first open applies 19200 baud, read and write time-outs of 100 and 1000, and 8 data
    // bits, one stop bit, no parity.
    ASSERT_TRUE(ch.Open(error)) << error;
    FakeD2xxInfo s = fake.State(0x11);
    EXPECT_EQ(s.baud, 19200u);
    EXPECT_EQ(s.readTimeout, 100u);
    EXPECT_EQ(s.writeTimeout, 1000u);
    EXPECT_EQ(s.wordLength, 8);
    EXPECT_EQ(s.stopBits, 0);
    EXPECT_EQ(s.parity, 0);

    // Opening the held device again with another baud keeps the handle: opens stays 1 and the baud
    // stays 19200; only SetD2xxBaud changes it.
    ch.SetD2xxParams(0x11, 115200);
    EXPECT_EQ(ch.OpenD2xx(), 0);
    s = fake.State(0x11);
    EXPECT_EQ(s.opens, 1u);
    EXPECT_EQ(s.baud, 19200u);  // not reapplied

    EXPECT_EQ(ch.SetD2xxBaud(115200), 0);
    EXPECT_EQ(fake.State(0x11).baud, 115200u);

    // A location of -1 closes the device and still returns 0.
    ch.SetD2xxParams(-1, 0);
    EXPECT_EQ(ch.OpenD2xx(), 0);
    EXPECT_FALSE(ch.IsOpen());
    EXPECT_FALSE(fake.State(0x11).open);
}

TEST_F(D2xxOnFake, ADeviceInUseElsewhereOrAbsentGivesTheLibraryStatus) {
    fake.SetHeldElsewhere(0x11, 1);
    ch.SetD2xxParams(0x11, 0);
    // The library's own status comes back: the fake gives 3 for a device held elsewhere and 2 for
    // one absent, and D2xxStatusText(-1) formats the last one.
    EXPECT_EQ(ch.OpenD2xx(), 3);
    EXPECT_EQ(ch.D2xxStatusText(-1), "ошибка 3");
    ch.SetD2xxParams(0x99, 0);
    EXPECT_EQ(ch.OpenD2xx(), 2);
    EXPECT_FALSE(ch.IsOpen());
}

TEST_F(D2xxOnFake, WritesAndReadsThroughTheDevice) {
    ch.SetD2xxParams(0x11, 0);
    ASSERT_EQ(ch.OpenD2xx(), 0);
    ASSERT_TRUE(ch.Write(std::string("\xFD\x00\x01\xFE", 4)));
    EXPECT_EQ(fake.TakeString(0x11), std::string("\xFD\x00\x01\xFE", 4));
    // Read returns empty at once when nothing waits.
    EXPECT_EQ(ch.Read(), "");
    fake.PushString(0x11, "answer");
    EXPECT_EQ(ch.Read(), "answer");
    // Read took everything waiting, so the next one is empty.
    EXPECT_EQ(ch.Read(), "");
}

TEST_F(D2xxOnFake, AnUnpluggedDeviceClosesTheChannelAtTheNextRead) {
    ch.SetD2xxParams(0x11, 0);
    ASSERT_EQ(ch.OpenD2xx(), 0);
    fake.PushString(0x11, "late");
    fake.SetPresent(0x11, 0);
    // Queued bytes are lost: the first Read after the device goes away returns empty, closes the
    // channel and records 2 as the last status, after which Write fails.
    EXPECT_EQ(ch.Read(), "");
    EXPECT_FALSE(ch.IsOpen());
    EXPECT_EQ(ch.LastStatus(), 2);
    EXPECT_FALSE(ch.Write("x"));
}

}  // namespace
