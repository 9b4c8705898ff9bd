// The vector table, native handlers behind stubs, and dispatch of software interrupts.
#include <gtest/gtest.h>

#include "machine/core/interrupts_internal.hpp"
#include "machine/dos.hpp"
#include "machine/pc.hpp"

namespace {

// Hooks small handlers onto a free vector and checks what int86, chain and the vector table do
// with them. The handlers are plain functions that report through the globals here, which a test
// reads once int86 has returned. The fixture puts the free vector back after each test, while the
// globals keep their values from one test to the next. The last tests check that a vector leading
// to no handler ends the program with a message.
bool g_interruptsWereEnabled = true;
int g_calls = 0;

void addOne(pc::Registers& registers) {
    ++g_calls;
    // The global starts out true, so a false seen by a test must have been stored here, while the
    // handler ran.
    g_interruptsWereEnabled = pc::interruptsEnabled();
    registers.ax = static_cast<std::uint16_t>(registers.bx + 1);
}

pc::FarPtr g_previous;
void addTenThenChain(pc::Registers& registers) {
    registers.bx = static_cast<std::uint16_t>(registers.bx + 10);
    // g_previous must already hold the replaced vector when an interrupt arrives. The next handler
    // gets the changed bx.
    pc::chain(g_previous, registers);
}

const std::uint8_t kFreeVector = 0x62;

// Gives back the free vector as it was before the test, for the next tests in the program.
class Interrupts : public testing::Test {
protected:
    void SetUp() override { saved_ = pc::getvect(kFreeVector); }
    void TearDown() override { pc::setvect(kFreeVector, saved_); }

private:
    pc::FarPtr saved_{};
};

TEST_F(Interrupts, AHookedVectorPointsAtAStubThatIsNoIret) {
    ASSERT_TRUE(pc::getvect(kFreeVector).isNull());
    pc::setvect(kFreeVector, addOne);
    const pc::FarPtr stub = pc::getvect(kFreeVector);
    ASSERT_FALSE(stub.isNull());
    // An IRET as the first byte marks a target with nothing behind it, so a stub has to begin with
    // something else.
    EXPECT_NE(*static_cast<std::uint8_t*>(pc::hostPointer(stub)), pc::kIretOpcode);
}

TEST_F(Interrupts, Int86RunsTheHandlerWithInterruptsDisabledAndReturnsItsRegisters) {
    pc::setvect(kFreeVector, addOne);
    pc::Registers registers;
    registers.bx = 41;
    pc::int86(kFreeVector, registers);
    EXPECT_EQ(registers.ax, 42);
    EXPECT_FALSE(g_interruptsWereEnabled);
    EXPECT_TRUE(pc::interruptsEnabled());
}

TEST_F(Interrupts, AnIretTargetReturnsAtOnce) {
    const pc::FarPtr iret = pc::getvect(0x05);  // print screen: nothing behind it
    ASSERT_EQ(*static_cast<std::uint8_t*>(pc::hostPointer(iret)), pc::kIretOpcode);
    pc::Registers registers;
    registers.ax = 7;
    pc::int86(0x05, registers);
    EXPECT_EQ(registers.ax, 7);
}

TEST_F(Interrupts, AHandlerChainsToTheVectorItReplaced) {
    pc::setvect(kFreeVector, addOne);
    // Read before the second setvect: afterwards the vector would give the chaining handler's own
    // stub, and it would chain to itself.
    g_previous = pc::getvect(kFreeVector);
    pc::setvect(kFreeVector, addTenThenChain);
    pc::Registers registers;
    registers.bx = 1;
    pc::int86(kFreeVector, registers);
    // bx goes from 1 to 11 in the first handler, and addOne then makes ax 12.
    EXPECT_EQ(registers.ax, 12);
    pc::setvect(kFreeVector, g_previous);  // unhook: the old handler is back
    registers.bx = 1;
    pc::int86(kFreeVector, registers);
    EXPECT_EQ(registers.ax, 2);
}

TEST_F(Interrupts, HookingTheSameHandlerAgainReusesItsStub) {
    const pc::FarPtr empty = pc::getvect(kFreeVector);
    pc::setvect(kFreeVector, addOne);
    const pc::FarPtr first = pc::getvect(kFreeVector);
    // With the empty vector back, the stub is in no chain any more and is free for reuse.
    pc::setvect(kFreeVector, empty);
    pc::setvect(kFreeVector, addOne);
    EXPECT_EQ(pc::getvect(kFreeVector), first);
}

TEST_F(Interrupts, HookingAgainOverAnotherHookKeepsAChainThatUnwindsToTheStart) {
    const pc::FarPtr empty = pc::getvect(kFreeVector);
    pc::setvect(kFreeVector, addOne);
    pc::setvect(kFreeVector, addTenThenChain);  // its stub remembers addOne's
    g_previous = pc::getvect(kFreeVector);
    pc::setvect(kFreeVector, addOne);  // addOne's first stub is still in the chain: a new one
    // Reusing the first stub would link the chain into a loop, and unwinding could never reach the
    // empty vector.
    EXPECT_NE(pc::getvect(kFreeVector), g_previous);
    pc::interrupts::giveBackVectors(pc::session::currentProgram());
    EXPECT_EQ(pc::getvect(kFreeVector), empty);
}

TEST_F(Interrupts, DosVectorServicesReadAndWriteTheTable) {
    pc::Registers registers;
    registers.ax = 0x2563;  // set vector 63h to DS:DX
    registers.ds = 0x1234;
    registers.dx = 0x0010;
    pc::int86(0x21, registers);
    EXPECT_EQ(pc::getvect(0x63), pc::MK_FP(0x1234, 0x0010));
    // Cleared so that the values in es and bx below can only come from the read service.
    registers = {};
    registers.ax = 0x3563;
    pc::int86(0x21, registers);
    EXPECT_EQ(registers.es, 0x1234);
    EXPECT_EQ(registers.bx, 0x0010);
}

TEST_F(Interrupts, DisableAndEnableSetTheInterruptFlag) {
    pc::disable();
    EXPECT_FALSE(pc::interruptsEnabled());
    {
        pc::InterruptGuard nested;
        EXPECT_FALSE(pc::interruptsEnabled());
    }
    // The guard restores the state it found, so leaving its scope does not enable interrupts here.
    EXPECT_FALSE(pc::interruptsEnabled());
    pc::enable();
    EXPECT_TRUE(pc::interruptsEnabled());
}

int g_mainLineCalls = 0;
// Starts at -1, so a 0 shows that the handler ran and saw no call.
int g_mainLineCallsSeenByHandler = -1;
void countMainLineCall() { ++g_mainLineCalls; }

// Asks for the main-line routine, then makes service calls of its own, which must not run it.
void askForMainLine(pc::Registers&) {
    pc::callFromMainLine(countMainLineCall);
    // A second request for the same routine while one is pending adds no second call: the count
    // ends at 1.
    pc::callFromMainLine(countMainLineCall);
    pc::inp(0x61);
    pc::idle();
    g_mainLineCallsSeenByHandler = g_mainLineCalls;
}

TEST_F(Interrupts, AHandlersMainLineRequestRunsOnceAtTheNextServiceCallOutsideHandlers) {
    pc::setvect(kFreeVector, askForMainLine);
    pc::Registers registers;
    pc::int86(kFreeVector, registers);
    EXPECT_EQ(g_mainLineCallsSeenByHandler, 0);
    // Returning from int86 does not run the routine either; it waits for the next service call.
    EXPECT_EQ(g_mainLineCalls, 0);

    pc::outp(0x61, 0);
    EXPECT_EQ(g_mainLineCalls, 1);
    pc::idle();
    // The request was used up by outp, so idle finds nothing to run.
    EXPECT_EQ(g_mainLineCalls, 1);
}

TEST(InterruptsDeathTest, ANullVectorIsReportedAndEndsTheProgram) {
    pc::Registers registers;
    // The statement runs in a child process, so the exit does not end the test program.
    EXPECT_EXIT(pc::int86(0x66, registers), testing::ExitedWithCode(255),
                "INT 0x66 called through a null vector");
}

TEST(InterruptsDeathTest, ATargetThatHoldsNoHandlerIsReported) {
    // This vector is not null, but the byte it leads to is neither an IRET nor a handler's stub.
    // The test above needs 66h still null, so it has to come first.
    pc::setvect(0x66, pc::MK_FP(0x2000, 0x0000));
    pc::pokeb(0x2000, 0x0000, 0x90);
    pc::Registers registers;
    EXPECT_EXIT(pc::int86(0x66, registers), testing::ExitedWithCode(255), "holds no interrupt handler");
}

}  // namespace
