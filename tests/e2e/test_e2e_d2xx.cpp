/*
 * Runs the engine end to end through the D2XX channel, over a fake adapter library loaded from
 * ZP_FAKE_D2XX. D2xxController is registered as the fake's write callback: for each request frame
 * in a write it either pushes an answer back as read data at kLocation or marks the device as
 * gone. SetUp loads the library, adds the device, hooks the callback and opens the engine's
 * channel. The tests then submit get_version and read the completions collected by the harness.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "channels/fake_d2xx/fake_d2xx.h"
#include "channels/qd_d2xx.h"
#include "e2e/engine_harness.h"
#include "e2e/mini_controller.h"

namespace {

constexpr uint32_t kLocation = 0x21;

// A controller behind the fake adapter: answers from inside the write, or
// is unplugged by it.
struct D2xxController {
    FakeD2xx& fake;
    bool unplugOnRequest = false;
    int requests = 0;

    // The fake calls this during the channel's write, with the controller registered in SetUp as
    // context, so the answer is already waiting when the channel reads.
    static void OnWrite(void* context, const uint8_t* bytes, uint32_t count) {
        auto* self = static_cast<D2xxController*>(context);
        const std::string wire(reinterpret_cast<const char*>(bytes), count);
        for (const auto& r : e2e::ParseRequests(wire)) {
            ++self->requests;
            // Setting presence to 0 unplugs the adapter in the middle of the write; the request is
            // still counted.
            if (self->unplugOnRequest) self->fake.SetPresent(kLocation, 0);
            else self->fake.PushString(kLocation, e2e::AnswerFrame(r, e2e::VersionPayload(0x333, 1)));
        }
    }
};

class D2xxEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("ZELVARPROG_D2XX_LIBRARY");
        ASSERT_TRUE(lib.LoadD2xx(ZP_FAKE_D2XX)) << lib.LoadError();
        fake.Add(kLocation);
        fake.OnWrite(kLocation, &D2xxController::OnWrite, &controller);
        channel.SetD2xxParams(kLocation, 0);
        std::string error;
        ASSERT_TRUE(h.engine.OpenChannel(true, &error)) << error;
    }
    // Members are built in declaration order: the fake before the controller that holds a
    // reference to it, and the library before the channel and the channel before the harness that
    // use them.
    FakeD2xx fake{ZP_FAKE_D2XX};
    D2xxController controller{fake};
    qd::TD2xxLibrary lib;
    qd::TD2xxChannel channel{lib};
    e2e::EngineHarness h{channel};
};

TEST_F(D2xxEndToEnd, AnAnswerThroughTheAdapterIsDecoded) {
    ASSERT_EQ(h.engine.SubmitCommandLine("get_version", 1), 0);
    ASSERT_TRUE(h.WaitDone(1));
    EXPECT_EQ(h.done[0].ErrorCode, 0);
    ASSERT_EQ(h.done[0].Answer.size(), 4u);
    EXPECT_EQ(h.done[0].Answer[0].Value, 0x333u);
}

TEST_F(D2xxEndToEnd, AnAdapterUnpluggedDuringAnExchangeEndsItAtOnceWith1001) {
    controller.unplugOnRequest = true;
    ASSERT_EQ(h.engine.SubmitCommandLine("get_version", 1), 0);
    ASSERT_TRUE(h.WaitDone(1));
    EXPECT_EQ(h.done[0].ErrorCode, 1001);
    // Exactly one request shows that the engine did not retry once the adapter was gone.
    EXPECT_EQ(controller.requests, 1);
    EXPECT_FALSE(channel.IsOpen());
}

}  // namespace
