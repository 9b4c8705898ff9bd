// Child programs: starting them by DOS names, their exit codes and start errors, calls
// forwarded to the parent's handlers, the vector journal on every way out, overlays.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "machine/dos.hpp"
#include "machine/pc.hpp"
#include "tests/support/scratch.hpp"

namespace {

constexpr std::uint8_t kDriverVector = 0x62;

// The child program as a host executable in the scratch directory, as a game lies beside
// its driver. The driver's vector is given back after each test.
class ChildPrograms : public testing::Test {
protected:
    void SetUp() override {
        testsupport::makeGameDirectory(scratch_.path(), {"machine_child"});
        driverVector_ = pc::getvect(kDriverVector);
    }
    void TearDown() override { pc::setvect(kDriverVector, driverVector_); }

    // Starts `name` with the arguments; the program name is the first.
    int spawn(const std::string& name, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), name);
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        return dos::spawnvp(dos::P_WAIT, name.c_str(), argv.data());
    }

    testsupport::ScratchDirectory scratch_;
    pc::FarPtr driverVector_{};
};

void answerBxPlusOne(pc::Registers& registers) {
    registers.ax = static_cast<std::uint16_t>(registers.bx + 1);
}
void endTheCaller(pc::Registers&) { dos::quick_exit(3); }

TEST_F(ChildPrograms, ExitCodeComesBackFromTheWait) {
    EXPECT_EQ(spawn("machine_child", {"exit", "7"}), 7);
    EXPECT_EQ(spawn("machine_child", {"exit", "0"}), 0);
}

TEST_F(ChildPrograms, DosNamesFindTheHostExecutable) {
    for (const char* name :
         {"MACHINE_CHILD.EXE", "machine_child.exe", "Machine_Child", "./MACHINE_CHILD.EXE"}) {
        EXPECT_EQ(spawn(name, {"exit", "9"}), 9) << name;
    }
}

TEST_F(ChildPrograms, ANameWithoutDirectoryIsSearchedAlongPath) {
    std::filesystem::remove(scratch_.path() / "machine_child");
    ::setenv("PATH", testsupport::programDirectory().c_str(), 1);
    EXPECT_EQ(spawn("MACHINE_CHILD.EXE", {"exit", "4"}), 4);
}

TEST_F(ChildPrograms, FailedStartsReportTheDosErrorNumber) {
    EXPECT_EQ(spawn("NOSUCH.EXE", {}), -1);
    EXPECT_EQ(dos::lastError(), dos::kErrorFileNotFound);
    EXPECT_EQ(spawn("NODIR\\MACHINE_CHILD.EXE", {}), -1);
    EXPECT_EQ(dos::lastError(), dos::kErrorPathNotFound);
    std::vector<void*> taken;
    for (const unsigned long size : {60000ul, 16ul})
        for (void* block; (block = dos::farmalloc(size)) != nullptr;) taken.push_back(block);
    EXPECT_EQ(spawn("MACHINE_CHILD.EXE", {"exit", "0"}), -1);
    EXPECT_EQ(dos::lastError(), dos::kErrorNotEnoughMemory);
    for (void* block : taken) dos::farfree(block);
}

TEST_F(ChildPrograms, TheChildsInterruptReachesTheParentsHandler) {
    pc::setvect(kDriverVector, answerBxPlusOne);
    EXPECT_EQ(spawn("MACHINE_CHILD.EXE", {"call", "0x62", "41"}), 42);
}

TEST_F(ChildPrograms, AHandlerEndingTheCurrentProcessEndsTheChildOnly) {
    pc::setvect(kDriverVector, endTheCaller);
    EXPECT_EQ(spawn("MACHINE_CHILD.EXE", {"call", "0x62", "0"}), 3);
    EXPECT_TRUE(pc::interruptsEnabled());
    pc::setvect(kDriverVector, answerBxPlusOne);  // the parent goes on as before
    EXPECT_EQ(spawn("MACHINE_CHILD.EXE", {"call", "0x62", "1"}), 2);
}

TEST_F(ChildPrograms, VectorsHookedByAChildAreGivenBackHoweverItEnds) {
    const pc::FarPtr before = pc::getvect(0x61);
    for (const char* way :
         {"hook-and-return", "hook-and-exit", "hook-and-quick-exit", "hook-and-terminate", "hook-and-die"}) {
        spawn("MACHINE_CHILD.EXE", {way, "0x61"});
        EXPECT_EQ(pc::getvect(0x61), before) << way;
    }
}

TEST_F(ChildPrograms, AnOverlayGivesBackTheVectorsOfTheProgramItReplaces) {
    ASSERT_TRUE(pc::getvect(0x61).isNull());
    // The program that overlays the first reads the segment byte of vector 61h's entry
    // (0000:0186): zero again when the first program's hook was given back before it.
    EXPECT_EQ(spawn("MACHINE_CHILD.EXE", {"hook-and-overlay", "0x61", "MACHINE_CHILD.EXE", "peek", "0x186"}),
              0);
}

TEST_F(ChildPrograms, MemoryAChildLeavesIsReleasedWhenItEnds) {
    const unsigned long before = dos::farcoreleft();
    EXPECT_EQ(spawn("MACHINE_CHILD.EXE", {"take-memory"}), 0);
    EXPECT_EQ(dos::farcoreleft(), before);
}

TEST_F(ChildPrograms, AnOverlayKeepsTheSessionAndTheLinkToTheParent) {
    pc::setvect(kDriverVector, answerBxPlusOne);
    EXPECT_EQ(
        spawn("MACHINE_CHILD.EXE", {"poke-and-overlay", "0x4F0", "77", "MACHINE_CHILD.EXE", "peek", "0x4F0"}),
        77);
    EXPECT_EQ(
        spawn("MACHINE_CHILD.EXE", {"poke-and-overlay", "0x4F0", "1", "machine_child", "call", "0x62", "5"}),
        6);
}

TEST_F(ChildPrograms, AnOverlayOfAMissingProgramFailsWithFileNotFound) {
    EXPECT_EQ(spawn("MACHINE_CHILD.EXE", {"poke-and-overlay", "0x4F0", "1", "NOSUCH.EXE"}), 101);
}

}  // namespace
