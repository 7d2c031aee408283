/*
 * Checks that StoreCommandLine brings a command line into one normal form in the environment
 * table, and that the option lookups read that form. Lookups see the line stored last, so each
 * test stores its line before asking. Options are found by number through a table of names, or
 * directly by a name that need not be in that table.
 */
#include "config/command_line.h"

#include <gtest/gtest.h>
#include <string>

#include "core/area_fixture.h"
#include "core/env_table.h"
#include "core/string_area.h"
#include "support/strval_text.h"

namespace zuda {
namespace {

using CommandLineTest = AreaTest;

TEST_F(CommandLineTest, NormalisingTheCommandLine) {
  struct Case {
    const char* given;
    const char* stored;
  };
  // Outside quotes, runs of blanks shrink to one and the ends are trimmed. One or two dashes at
  // the start of a word become a slash, so three leave "/-", while a dash inside a word stays. An
  // unclosed quote protects everything to the end of the line.
  const Case cases[] = {
      {"\\Windows\\prog.exe  -APNAME:xy --RUN:'Menu X'",
       "\\Windows\\prog.exe /APNAME:xy /RUN:'Menu X'"},
      {" \t prog.exe     /A:1 \t", "prog.exe /A:1"},
      {"prog.exe ---X:1", "prog.exe /-X:1"},
      {"prog.exe a-b -c", "prog.exe a-b /c"},
      // Inside quotes blanks and dashes stay as written; outside them the rules still apply.
      {"prog.exe \"/RUN:ExpEval F(48+5 -1;  --2)\"  -X:1",
       "prog.exe \"/RUN:ExpEval F(48+5 -1;  --2)\" /X:1"},
      {"prog.exe /RUN:'a  -b'   /RUN2:\"c -d\" -e", "prog.exe /RUN:'a  -b' /RUN2:\"c -d\" /e"},
      {"prog.exe /A:'x\"  -y' -z", "prog.exe /A:'x\"  -y' /z"},  // the other quote inside
      {"prog.exe -a /B:'open  -c", "prog.exe /a /B:'open  -c"},  // an unclosed quote
      {"", ""},
  };
  for (const Case& c : cases) {
    const AreaMark mark = AreaTop();
    ASSERT_EQ(StoreCommandLine(StrFromC(c.given)), 0) << c.given;
    EXPECT_EQ(S(EnvRead(env::kRuntime, env::kCmdLine)), c.stored) << c.given;
    EXPECT_EQ(AreaTop(), mark);
  }
  EXPECT_EQ(StoreCommandLine(ErrStr(err::kOutOfMemory)), err::kOutOfMemory);
}

// An unquoted value is raised to upper case, so xy reads as XY; a quoted one loses its quotes and
// keeps its case. Both a colon and an equals sign introduce a value. Absent options and numbers
// outside the table give an empty text, which still takes an entry, hence six for six calls.
TEST_F(CommandLineTest, OptionValuesKeepCaseOnlyWhenQuoted) {
  ASSERT_EQ(StoreCommandLine(Lit("\\Windows\\prog.exe  -APNAME:xy --RUN:'Menu X' /TRACE=1")), 0);
  const AreaMark mark = AreaTop();
  EXPECT_EQ(S(OptionValue(option::kApName)), "XY");
  EXPECT_EQ(S(OptionValue(option::kRun)), "Menu X");
  EXPECT_EQ(S(OptionValue(option::kTrace)), "1");
  EXPECT_EQ(S(OptionValue(option::kDPath)), "");
  EXPECT_EQ(S(OptionValue(0)), "");
  EXPECT_EQ(S(OptionValue(20)), "");
  EXPECT_EQ(AreaTop(), mark + 6);  // one pushed text each
}

TEST_F(CommandLineTest, SecondLookupInTheOtherCase) {
  ASSERT_EQ(StoreCommandLine(Lit("p.exe /apname:ab /scrwid=240 /mixed:1")), 0);
  EXPECT_EQ(S(OptionValue(option::kApName)), "AB");
  EXPECT_EQ(S(OptionValueByName(Lit("SCRWID"))), "240");
  EXPECT_EQ(S(OptionValueByName(Lit("mixed"))), "1");
  EXPECT_EQ(S(OptionValueByName(Lit("apname"))), "AB");

  // A name is matched in all upper or all lower case, so the mixed /ApName is missed by the lookup
  // for APNAME.
  ASSERT_EQ(StoreCommandLine(Lit("p.exe /ApName:ab /FOO:bar")), 0);
  EXPECT_EQ(S(OptionValue(option::kApName)), "");
  EXPECT_EQ(S(OptionValueByName(Lit("FOO"))), "BAR");  // names outside the table
  EXPECT_EQ(S(OptionValueByName(Lit("foo"))), "BAR");
  EXPECT_EQ(S(OptionValueByName(kEmptyText)), "");
  EXPECT_TRUE(OptionValueByName(ErrStr(err::kOutOfMemory)).IsError());
}

// An empty value turns into YES, but only when a colon or equals sign follows the name; a bare
// /HELP does not count. A value that is given is returned like any other, so x reads as X.
TEST_F(CommandLineTest, HelpIsAPresenceFlag) {
  struct Case {
    const char* line;
    const char* value;
  };
  const Case cases[] = {
      {"p.exe /HELP:", "YES"}, {"p.exe /help=", "YES"}, {"p.exe /?:", "YES"},
      {"p.exe /?:x", "X"},     {"p.exe /HELP", ""},     {"p.exe /APNAME:x", ""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(StoreCommandLine(StrFromC(c.line)), 0);
    EXPECT_EQ(S(OptionValue(option::kHelp)), c.value) << c.line;
  }
  ASSERT_EQ(StoreCommandLine(Lit("p.exe /APNAME:")), 0);
  EXPECT_EQ(S(OptionValue(option::kApName)), "");  // only option 1 is a flag
}

// Alternative names of one option are joined by a semicolon, and numbers outside the table have an
// empty name.
TEST_F(CommandLineTest, OptionNamesAndLists) {
  EXPECT_EQ(S(OptionName(1)), "?;HELP");
  EXPECT_EQ(S(OptionName(option::kApName)), "APNAME");
  EXPECT_EQ(S(OptionName(option::kRun)), "RUN");
  EXPECT_EQ(S(OptionName(option::kPassword)), "PASSW");
  EXPECT_EQ(S(OptionName(0)), "");
  EXPECT_EQ(S(OptionName(20)), "");

  ASSERT_EQ(StoreCommandLine(Lit("p.exe /MODE:txt /DEVICE:'lpt'")), 0);
  const AreaMark mark = AreaTop();
  // Positions count from 1. The unquoted txt was raised to TXT and matches the second item, while
  // the quoted lpt kept its case and so passes over LPT.
  EXPECT_EQ(OptionInList(option::kMode, Lit("PRN,TXT,COM")), 2);
  EXPECT_EQ(OptionInList(option::kDevice, Lit("LPT,lpt")), 2);  // exact comparison
  EXPECT_EQ(OptionInList(option::kMode, Lit("PRN,COM")), 0);
  // An absent option gives 0 even though the list starts with an empty item that its empty value
  // would equal.
  EXPECT_EQ(OptionInList(option::kRun, Lit(",X")), 0);  // absent option
  EXPECT_EQ(AreaTop(), mark);
}

}  // namespace
}  // namespace zuda
