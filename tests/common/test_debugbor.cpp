// The call trace and the failure stop: the record in error.log and on standard error, the
// depth limit, break requests and the caller look-up.
#include <filesystem>
#include <string>
#include <vector>

#include "common/debugbor.hpp"
#include "common/memory.hpp"
#include "tests/support/failure_log.hpp"

namespace {

using testing::ExitedWithCode;
using testsupport::FailureOutputPattern;
using testsupport::FailureRecord;
using testsupport::ReadFailureLog;
using testsupport::TEST_MODULE;

// The trace stack is the program's own: a test that leaves entries on it (the dying child
// unwinds only its own copy) takes them off again, so the next test starts with it empty.
class TraceTest : public testsupport::ScratchTest {
protected:
    void TearDown() override { G_StackPosition = stackAtStart_; }

private:
    T_word16 stackAtStart_ = G_StackPosition;
};
using TraceStack = TraceTest;

const std::vector<std::string>& RoutineNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> made;
        for (int level = 1; level <= MAX_TRACE_DEPTH; level++)
            made.push_back("level" + std::to_string(level));
        return made;
    }();
    return names;
}

TEST_F(TraceTest, SixtyNestedCallsFitAndTheSixtyFirstStopsWithTheWholeStackInnermostFirst) {
    // Given sixty nested traced routines
    for (int level = 1; level <= MAX_TRACE_DEPTH; level++)
        TraceEnter(RoutineNames()[level - 1].c_str(), TEST_MODULE, level);
    EXPECT_EQ(G_StackPosition, MAX_TRACE_DEPTH);

    // When one more enters, Then the program stops with the sixty entries listed innermost first
    std::vector<std::string> expected = {"Failure: Call stack too deep! (FILE: DEBUGBOR  LINE: #)",
                                         "Call stack:"};
    for (int level = MAX_TRACE_DEPTH; level >= 1; level--)
        expected.push_back("  level" + std::to_string(level) +
                           " (FILE: TEST  LINE: " + std::to_string(level) + ")");
    EXPECT_EXIT(TraceEnter("level61", TEST_MODULE, 61), ExitedWithCode(3), FailureOutputPattern(expected));
    EXPECT_EQ(ReadFailureLog(), FailureRecord(expected));
}

TEST_F(TraceTest, LeavingAnEmptyStackStopsWithNoStackLines) {
    const std::vector<std::string> expected = {"Failure: G_StackPosition > 0 (FILE: DEBUGBOR  LINE: #)",
                                               "Call stack:"};
    EXPECT_EXIT(TraceLeave(), ExitedWithCode(3), FailureOutputPattern(expected));
    EXPECT_EQ(ReadFailureLog(), FailureRecord(expected));
}

TEST_F(TraceTest, EnteringWithoutANameStops) {
    EXPECT_EXIT(TraceEnter(nullptr, TEST_MODULE, 1), ExitedWithCode(3),
                "Failure: p_routineName != NULL \\(FILE: DEBUGBOR  LINE: [0-9]+\\)");
}

TEST_F(TraceTest, AFailureInsideALibraryRoutineListsItAboveTheMainRoutine) {
    // Given the main routine on the stack
    TraceEnter("main (test program)", TEST_MODULE, 12);

    // When MemFree is given null, Then the log and standard error carry the same record
    const std::vector<std::string> expected = {"Failure: p_data != NULL (FILE: MEMORY  LINE: #)",
                                               "Call stack:", "  MemFree (FILE: MEMORY  LINE: #)",
                                               "  main (test program) (FILE: TEST  LINE: 12)"};
    EXPECT_EXIT(MemFree(nullptr), ExitedWithCode(3), FailureOutputPattern(expected));
    EXPECT_EQ(ReadFailureLog(), FailureRecord(expected));
}

TEST_F(TraceTest, EachFailureReplacesTheLogOfTheOneBefore) {
    EXPECT_EXIT(TraceFail("first failure", TEST_MODULE, 1), ExitedWithCode(3), "first failure");
    EXPECT_EXIT(TraceFail("second failure", TEST_MODULE, 2), ExitedWithCode(3), "second failure");
    EXPECT_EQ(ReadFailureLog(),
              FailureRecord({"Failure: second failure (FILE: TEST  LINE: 2)", "Call stack:"}));
}

TEST_F(TraceTest, WithoutALogTheRecordStillReachesStandardError) {
    // Given a directory where error.log would be
    std::filesystem::create_directory("error.log");
    TraceEnter("main", TEST_MODULE, 3);

    // When a failure stops the program, Then standard error has the whole record
    EXPECT_EXIT(TraceFail("no log", TEST_MODULE, 4), ExitedWithCode(3),
                FailureOutputPattern({"Failure: no log (FILE: TEST  LINE: 4)",
                                      "Call stack:", "  main (FILE: TEST  LINE: 3)"}));
    EXPECT_TRUE(std::filesystem::is_directory("error.log"));
}

TEST_F(TraceTest, ABreakRequestStopsTheNextLeaveWithTheLeavingRoutineOnTop) {
    // Given a routine called from main
    TraceEnter("main", TEST_MODULE, 1);

    // When a break is requested before a further call and the inner routine leaves, Then the
    // program stops with "FALSE", the inner one first. The request is made in the dying child
    // only: the break stays pending until a leave takes it.
    const std::vector<std::string> expected = {"Failure: FALSE (FILE: DEBUGBOR  LINE: #)",
                                               "Call stack:", "  inner (FILE: TEST  LINE: 2)",
                                               "  main (FILE: TEST  LINE: 1)"};
    EXPECT_EXIT(
        {
            TraceRequestBreak();
            TraceEnter("inner", TEST_MODULE, 2);
            TraceLeave();
        },
        ExitedWithCode(3), FailureOutputPattern(expected));
    EXPECT_EQ(ReadFailureLog(), FailureRecord(expected));
}

TEST_F(TraceStack, BalancedCallsLeaveTheStackEmpty) {
    TraceEnter("main", TEST_MODULE, 1);
    TraceEnter("inner", TEST_MODULE, 2);
    TraceLeave();
    TraceLeave();
    EXPECT_EQ(G_StackPosition, 0);
}

TEST_F(TraceStack, TheCallerIsTheEntryBelowTheCurrentRoutineWithItsEntryLine) {
    // Given no caller on the stack, Then an empty name and line 0
    const char* p_name = "unset";
    T_sword16 line = -1;
    TraceEnter("main", TEST_MODULE, 40);
    TraceGetCaller(&p_name, &line);
    EXPECT_STREQ(p_name, "");
    EXPECT_EQ(line, 0);

    // Given a routine called from main, Then main with the line of its TraceEnter
    TraceEnter("called", TEST_MODULE, 50);
    TraceGetCaller(&p_name, &line);
    EXPECT_STREQ(p_name, "main");
    EXPECT_EQ(line, 40);
}

}  // namespace
