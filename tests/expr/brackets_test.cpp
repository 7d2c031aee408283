// Bracket expansion: every flag, parameter lookups in the parameter text and the command line,
// the order of nested pairs, errors, the escapes, the "[$]" marker, and MACRO$, which reaches
// the expansion from the expression language.
#include "expr/brackets.h"

#include <gtest/gtest.h>
#include <string>

#include "config/command_line.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "expr/eval_fixture.h"

namespace zuda {
namespace {

class BracketsTest : public EvaluatorTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EvaluatorTest::SetUp());
    InstallBracketExpansion();
    ASSERT_EQ(StoreCommandLine(Lit("zuda /USER:ana /MODE:'Fast'")), 0);
    MarkArea();
  }
  void TearDown() override {
    SetBracketParameterExpansion(nullptr);
    EvaluatorTest::TearDown();
  }

  // The expansion, or "<code>" for an error; checks that exactly one text is left on success.
  std::string expand(const std::string& text, uint16_t flags, const std::string& params = "") {
    AreaFrame frame;
    const StrVal out = ExpandBrackets(View(text), flags, View(params));
    if (out.IsError()) {
      EXPECT_EQ(AreaTop(), frame.mark()) << text;
      return "<" + std::to_string(StrCheck(out)) + ">";
    }
    EXPECT_EQ(AreaTop(), frame.mark() + 1) << text;
    return std::string(out.text, out.length);
  }
  void run(const std::string& expression) { ASSERT_EQ(Execute(View(expression)), 0) << expression; }
};

struct Case {
  const char* text;
  uint16_t flags;
  const char* params;
  const char* result;
};

TEST_F(BracketsTest, Flags) {
  run("C=1");
  run("X$='  a  '");
  run("Q$=\"it's\"");
  run("B$=\"'\\\"\"");  // both quote characters
  const Case cases[] = {
      {"Total: [2+3]", 1, "", "Total: 5"},
      {"[7/2]", 0, "", "3.5"},
      {"[50%]", 0, "", "50%"},
      {"'[C]'", 0, "", "'[C]'"},  // inside quotes: no expansion without flag 1
      {"'[C]'", 1, "", "'1'"},
      {"a]b[C]", 0, "", "a]b1"},  // a "]" with no "[" before it is passed over
      {"[X$]", 0, "", "a"},
      {"[X$]", 2, "", "  a  "},
      {"[0]", 0, "", "0"},
      {"[0]", 16, "", ""},
      {"[]", 0, "", "0"},
      {"<[C+1]>", 32, "", "<'2'>"},
      {"<[C+1]>", 96, "", "<\"2\">"},
      {"<[Q$]>", 32, "", "<\"it's\">"},
      {"<[B$]>", 32, "", "<163>"},
      {"[NAME]", 4, "NAME=JOHN", "JOHN"},
      {"[NAME]", 4, "NAME='John'", "John"},
      {"[USER]", 4, "NAME=JOHN", "ANA"},  // from the command line, fitted
      {"[user]", 4, "", "ANA"},           // ... with its case changed
      {"[MODE]", 4, "", "Fast"},
      {"[C]", 4, "NAME=JOHN", "1"},     // not a parameter: evaluated
      {"[NAME]", 0, "NAME=JOHN", "0"},  // without flag 4 NAME is a variable
      {"no brackets", 0, "", "no brackets"},
      {"[", 0, "", "["},
      {"]", 0, "", "]"},
      {"x[1+]y", 0, "", "<147>"},
      {"\\{x\\}", 256, "", "[x]"},
      {"\\{{x\\}}", 256, "", "\\{x\\}"},
      {"\\{[C]\\}", 257, "", "[1]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expand(c.text, c.flags, c.params), c.result) << c.text << " flags " << c.flags;
  }
}

TEST_F(BracketsTest, InnermostPairFirstAndRepeatedSearch) {
  run("N$='V'");
  run("V=7");
  EXPECT_EQ(expand("[[N$]]", 0), "[V]");  // the outer brackets stay
  EXPECT_EQ(expand("[[N$]]", 128), "7");  // searched again with the value in place
  run("L$='[V]'");
  EXPECT_EQ(expand("x[L$]y", 0), "x[V]y");  // a value's own brackets stay
  EXPECT_EQ(expand("x[L$]y", 128), "x7y");
  EXPECT_EQ(expand("[V][V] and [V]", 1), "77 and 7");
}

TEST_F(BracketsTest, AnExpansionThatNeverEndsIsStopped) {
  run("S$='[S$]'");
  EXPECT_EQ(expand("[S$]", 128), "<129>");
  run("G$=FN$CHRS('[G$]';20)");
  EXPECT_EQ(expand("[G$]", 128), "<146>");  // growing until the text cannot grow further
}

TEST_F(BracketsTest, ValuesMayChangeTheEnvironmentDuringTheExpansion) {
  // The assignment inside the brackets rewrites section 13 while the template and the
  // parameters are in use.
  run("P$='NAME=JOHN'");
  const StrVal parameters = TextVar(VarFind(Lit("P$")).index);  // a view into section 13
  AreaFrame frame;
  const StrVal out = ExpandBrackets(Lit("[NAME]/[Z$=FN$CHRS(65;300)]/[FN#SLEN(Z$)]"),
                                    bracket::kParameters, parameters);
  ASSERT_FALSE(out.IsError());
  EXPECT_EQ(std::string(out.text, out.length), "JOHN/" + std::string(300, 'A') + "/300");
}

TEST_F(BracketsTest, UnescapeAndMarker) {
  const Case unescapes[] = {
      {"a\\{b\\}c", 0, "", "a[b]c"}, {"\\{{", 0, "", "\\{"}, {"\\}}", 0, "", "\\}"},
      {"\\x\\", 0, "", "\\x\\"},     {"\\", 0, "", "\\"},
  };
  for (const Case& c : unescapes) {
    AreaFrame frame;
    const StrVal out = UnescapeBrackets(StrFromC(c.text));
    ASSERT_FALSE(out.IsError());
    EXPECT_EQ(std::string(out.text, out.length), c.result) << c.text;
  }
  AreaFrame frame;
  const StrVal out = SubstituteMarker(Lit("(KEY$()>'[$]~')"), Lit("AB"));
  EXPECT_EQ(std::string(out.text, out.length), "(KEY$()>'AB~')");
}

TEST_F(BracketsTest, Macro) {
  run("C=1");
  EXPECT_EQ(text("MACRO$('a[1+1]b')"), "a2b");
  EXPECT_EQ(text("MACRO$('[N]';4;'N=JOHN')"), "JOHN");
  EXPECT_EQ(text("MACRO$('[N]';0;'N=JOHN')"), "0");  // the parameters only count with flag 4
  EXPECT_EQ(text("MACRO$('C+[C+1]';8)"), "3");
  EXPECT_EQ(text("MACRO$('FN$CHRS(66;[C+1])';8)"), "BB");
  EXPECT_EQ(text("MACRO$('[1+]')"), "<147>");
  EXPECT_EQ(text("MACRO$('x')"), "x");
}

}  // namespace
}  // namespace zuda
