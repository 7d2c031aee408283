// The procedure compiler: line classification, the statement table with its resolved jumps and
// block pairs, the limits, every compile message, keyword lookup and unloading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "procs/procedure_fixture.h"

namespace zuda {
namespace {

using ProcedureCompileTest = ProcedureTest;

// One expected row of the statement table. The argument is a jump target or the index of the
// paired statement, counted from 0, and it is 0 for kinds that carry neither.
struct Row {
  uint16_t kind;
  uint16_t argument;
  const char* text;
};

// Checks the count first because the loop indexes both tables with the same number. The ASSERT
// leaves only this helper, so the caller's later checks still run. Messages count statements from
// 1, while the arguments being compared count from 0.
void ExpectTable(const CompiledProcedure& p, const std::vector<Row>& rows) {
  ASSERT_EQ(p.statement_count, rows.size());
  for (uint16_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(p.statements[i].kind, rows[i].kind) << "statement " << i + 1;
    EXPECT_EQ(p.statements[i].argument, rows[i].argument) << "statement " << i + 1;
    EXPECT_EQ(PrcText(ProcedureStatementText(p, i)), rows[i].text) << "statement " << i + 1;
  }
}

TEST_F(ProcedureCompileTest, StatementTableWithJumpsAndBlocks) {
  // Remarks, blank lines, labels and DEF_FN lines produce no row, so the numbers at the right
  // count statements and not text lines. A label or function takes the number of the next
  // statement: top becomes 1 although it stands on the sixth line.
  const std::string text =
      "; a remark\n"
      "\n"
      "# another\n"
      "/ and another\n"
      "  \tI = 1 \t\n"              // 0: expression, the whole trimmed line
      ":top  ignored words\n"
      "if I < 3\n"                   // 1: IF -> after ELSE (4)
      "  goto  top\n"                // 2: GOTO -> 1, rest trimmed
      "Else\n"                       // 3: ELSE -> IF (1), then opener -> after ENDIF (6)
      "  GoSub sub\n"                // 4
      "ENDIF\n"                      // 5: -> ELSE (3)
      "DO\n"                         // 6: -> after LOOP_WHILE (9)
      "I=I+1\n"                      // 7
      "LOOP_WHILE I<10\n"            // 8: -> DO (6)
      "DEF_FN helper\n"
      "DO_WHILE 1\n"                 // 9: -> after ENDIF (11); an ENDIF may close a DO_WHILE
      "ENDIF\n"                      // 10: -> 9
      ":sub\n"
      "RETURN\n"                     // 11
      "END  X$\n"                    // 12
      ":last\n";
  // Compile gives the index of the new procedure in the same type as an error code, so 0 here
  // means the first procedure as well as success.
  const ErrCode index = Compile(text);
  ASSERT_EQ(index, 0) << Pending();
  const CompiledProcedure* p = ProcedureAt(index);
  ASSERT_NE(p, nullptr);
  // Openers and ELSE point one past their partner, so a false condition lands beyond the block.
  // Closers point at the partner itself, so a loop comes back to its DO.
  ExpectTable(*p, {{prc::kExpression, 0, "I = 1"},
                   {prc::kIf, 4, "I < 3"},
                   {prc::kGoto, 1, "top"},
                   {prc::kElse, 6, ""},
                   {prc::kGosub, 11, "sub"},
                   {prc::kEndIf, 3, ""},
                   {prc::kDo, 9, ""},
                   {prc::kExpression, 0, "I=I+1"},
                   {prc::kLoopWhile, 6, "I<10"},
                   {prc::kDoWhile, 11, "1"},
                   {prc::kEndIf, 9, ""},
                   {prc::kReturn, 0, ""},
                   {prc::kEnd, 0, "X$"}});
  // The run state lives inside the compiled procedure, so a fresh compile must leave it at the
  // start with an empty return stack.
  EXPECT_EQ(p->position, 0);
  EXPECT_EQ(p->stack_depth, 0);
  EXPECT_EQ(p->result, 0);
  ASSERT_EQ(p->function_count, 1);
  EXPECT_EQ(std::string(p->function_names, p->function_names_length), "helper");
  // DEF_FN has no row of its own, so helper enters at the DO_WHILE, statement 9.
  EXPECT_EQ(p->function_entries[0], 9);
}

TEST_F(ProcedureCompileTest, LabelOnTheLastLineStandsAfterTheLastStatement) {
  ASSERT_EQ(Compile("GOTO end\nX=1\n:end"), 0);
  // GOTO is statement 0 and X=1 is statement 1, so the label resolves to 2, equal to the statement
  // count. A jump target may therefore lie one past the table.
  EXPECT_EQ(ProcedureAt(0)->statements[0].argument, 2);
}

// Names are joined with commas, and entry i belongs to the i-th name. No statement stands between
// two and three, so both enter at statement 1.
TEST_F(ProcedureCompileTest, FunctionNamesAreJoinedInFileOrder) {
  ASSERT_EQ(Compile("DEF_FN one\nEND 1\nDEF_FN two\nDEF_FN three\nEND 3"), 0);
  const CompiledProcedure* p = ProcedureAt(0);
  EXPECT_EQ(std::string(p->function_names, p->function_names_length), "one,two,three");
  EXPECT_EQ(p->function_entries[0], 0);
  EXPECT_EQ(p->function_entries[1], 1);
  EXPECT_EQ(p->function_entries[2], 1);
}

TEST_F(ProcedureCompileTest, KeywordsAreFoundExactlyThenUpperCased) {
  struct Case {
    const char* word;
    uint16_t kind;
  } cases[] = {{"GOTO", 1},        {"goto", 1},     {"Goto", 1},       {"loop_until", 8},
               {"DEF_FN", 16},     {"END", 18},     {"accept", 19},    {"SYSTEM", 53},
               {"GOTOX", 0},       {"", 0},         {"I=1", 0},        {"STATSTEPSX", 0}};
  // Kind 0 is the answer for a word that is no keyword, which covers the empty word and a keyword
  // with extra letters.
  for (const Case& c : cases) EXPECT_EQ(ProcedureKindOf(StrFromC(c.word)), c.kind) << c.word;
  EXPECT_EQ(PrcText(ProcedureKeyword(1)), "GOTO");
  EXPECT_EQ(PrcText(ProcedureKeyword(17)), "LOCALVARS");
  EXPECT_EQ(PrcText(ProcedureKeyword(53)), "SYSTEM");
  // The keywords occupy kinds 1 to 53. The numbers just outside on either side give an empty text,
  // not an error value, which PrcText would show in angle brackets.
  EXPECT_EQ(PrcText(ProcedureKeyword(0)), "");
  EXPECT_EQ(PrcText(ProcedureKeyword(54)), "");
}

// The pending text is compared whole, so spelling, spacing and line breaks of the message are all
// fixed by these cases.
struct ErrorCase {
  const char* name;
  const char* text;
  ErrCode result;
  const char* pending;
};

TEST_F(ProcedureCompileTest, CompileErrorsStoreNothing) {
  const ErrorCase cases[] = {
      {"label missing on statement 3 under remarks", "; r\nX=1\n# r\n\nY=2\n/ r\nGOTO nowhere\n",
       err::kSyntaxError, "\r\nLabel 'nowhere' in line 3 (+ remmarks) not found"},
      {"gosub label compared exactly", ":Sub\nGOSUB sub", err::kSyntaxError,
       "\r\nLabel 'sub' in line 1 (+ remmarks) not found"},
      {"closer without opener", "X=1\nLOOP", err::kSyntaxError,
       "\r\nFinal of Conditional or loop without \r\nBegin (Loop, Endif...) in line 2 (+ "
       "remmarks)"},
      {"opener left open", "X=1\nIF X\nDO\nLOOP\n", err::kSyntaxError,
       "\r\nBegin of Conditional or loop without \r\nFinal (Loop, Endif...) in line 2 (+ "
       "remmarks)"},
      {"label with a comma", ":a,b\nX=1", err::kSyntaxError, "a,b"},
      {"function with a comma", "DEF_FN f,g\nEND", err::kSyntaxError, "f,g"},
  };
  for (const ErrorCase& c : cases) {
    // Cleared for each case, so a message or code left by the previous case cannot make this one
    // pass.
    ClearPendingMessage();
    ClearLastError();
    EXPECT_EQ(Compile(c.text), c.result) << c.name;
    EXPECT_EQ(Pending(), c.pending) << c.name;
    EXPECT_EQ(LastError().code, c.result) << c.name;
    EXPECT_EQ(LastError().area, kAreaExecCompiler) << c.name;
    EXPECT_EQ(ProcedureCount(), 0) << c.name;
    // A compile that fails halfway must also give back the memory it had already taken, not just
    // stay out of the procedure list.
    EXPECT_EQ(BlocksOf(owner::kProcCompiler), 0) << c.name << ": a block was left behind";
  }
}

TEST_F(ProcedureCompileTest, Limits) {
  // Numbering the lines makes the names distinct, so a failure comes from their count and not from
  // a repeated name.
  auto repeat = [](const std::string& line, int n, bool numbered) {
    std::string out;
    for (int i = 0; i < n; ++i) out += line + (numbered ? std::to_string(i) : "") + "\n";
    return out;
  };
  // Results below kUserCanceled are procedure indexes. Each limit is tried at its last accepted
  // value and one above: 128 labels, 128 functions, 16 open blocks.
  EXPECT_LT(Compile(repeat(":l", 128, true)), err::kUserCanceled);
  EXPECT_EQ(Compile(repeat(":l", 129, true)), err::kOutOfMemory);
  EXPECT_LT(Compile(repeat("DEF_FN f", 128, true)), err::kUserCanceled);
  EXPECT_EQ(Compile(repeat("DEF_FN f", 129, true)), err::kOutOfMemory);
  EXPECT_LT(Compile(repeat("DO", 16, false) + repeat("LOOP", 16, false)), err::kUserCanceled);
  EXPECT_EQ(Compile(repeat("DO", 17, false) + repeat("LOOP", 17, false)), err::kOutOfMemory);
  // Names beyond 1024 joined characters.
  EXPECT_EQ(Compile(":" + std::string(1025, 'n')), err::kOutOfMemory);
  // Each name has 201 characters and would fit alone, but six make 1206, so the limit applies to
  // the names together.
  EXPECT_EQ(Compile(repeat(":" + std::string(200, 'n'), 6, true)), err::kOutOfMemory);
  // Only the three accepted texts were stored.
  EXPECT_EQ(ProcedureCount(), 3);
}

TEST_F(ProcedureCompileTest, FilesComeFromTheApplicationFolder) {
  PutProcedure("P.PRC", "X=1\r\nEND\r\n");
  EXPECT_EQ(CompileProcedureFile(Lit("P.PRC")), 0);
  ASSERT_EQ(ProcedureCount(), 1);
  // The carriage returns neither add statements nor stop END from being recognised.
  EXPECT_EQ(ProcedureAt(0)->statement_count, 2);

  EXPECT_EQ(CompileProcedureFile(Lit("MISSING.PRC")), err::kFileNotFound);
  EXPECT_EQ(Pending(), "MISSING.PRC");
  ClearPendingMessage();
  EXPECT_EQ(CompileProcedureFile(kEmptyText), err::kFileNotFound);
  EXPECT_EQ(Pending(), "");
  // The failed loads leave the procedure compiled earlier in place.
  EXPECT_EQ(ProcedureCount(), 1);
}

TEST_F(ProcedureCompileTest, ALineThatCannotBeReadFailsTheCompile) {
  PutProcedure("LONG.PRC", "X=1\nY$='" + std::string(3000, 'a') + "'\nEND\n");
  // Gives the filled string area back at the end of the test; TearDown fails if the top has moved.
  AreaFrame frame;
  while (AreaFreeBytes() > 60000) AreaPush(60000, ' ');
  // Leaves about 1000 bytes, too few for the line of 3000 letters. The loop above first brings the
  // rest down to a size that fits the 16-bit length.
  AreaPush(static_cast<uint16_t>(AreaFreeBytes() - 1000), ' ');
  const ErrCode e = CompileProcedureFile(Lit("LONG.PRC"));
  EXPECT_EQ(e, err::kOutOfMemory) << "the line was cut short instead";
  EXPECT_EQ(ProcedureCount(), 0);
  ClearPendingMessage();
  ClearLastError();
}

TEST_F(ProcedureCompileTest, UnloadRemovesTheElementAndFreesItsBlock) {
  ASSERT_EQ(Compile("DEF_FN a\nEND 1"), 0);
  ASSERT_EQ(Compile("DEF_FN b\nEND 2"), 1);
  ASSERT_EQ(Compile("DEF_FN c\nEND 3"), 2);
  EXPECT_EQ(UnloadProcedure(1), 0);
  ASSERT_EQ(ProcedureCount(), 2);
  // Later procedures move down when one is removed: c was at 2 and is now at 1. An index kept
  // across an unload may name another procedure.
  EXPECT_EQ(std::string(ProcedureAt(1)->function_names, 1), "c");
  // An error code passed as the index comes back unchanged, so the result of a failed compile can
  // be handed straight to the unload. An index that is merely out of range gives kInternalError.
  EXPECT_EQ(UnloadProcedure(err::kSyntaxError), err::kSyntaxError);
  EXPECT_EQ(UnloadProcedure(err::kUserCanceled), err::kUserCanceled);
  EXPECT_EQ(UnloadProcedure(5), err::kInternalError);
  EXPECT_EQ(UnloadProcedure(0), 0);
  // The same index works twice because the second procedure has moved down to 0.
  EXPECT_EQ(UnloadProcedure(0), 0);
  EXPECT_EQ(ProcedureCount(), 0);
  EXPECT_EQ(BlocksOf(owner::kProcCompiler), 0);
}

TEST_F(ProcedureCompileTest, TheSameFunctionInTwoProceduresRunsTheNewest) {
  ASSERT_EQ(Compile("DEF_FN twice\nEND 'old'"), 0);
  ASSERT_EQ(Compile("DEF_FN twice\nEND 'new'"), 1);
  // The search goes from the newest procedure to the oldest, so the later definition hides the
  // earlier one until it is unloaded.
  EXPECT_EQ(Value("twice"), "new");
  EXPECT_EQ(UnloadProcedure(1), 0);
  EXPECT_EQ(Value("twice"), "old");
}

}  // namespace
}  // namespace zuda
