// Report layouts: loading with directives, line parsing, and whole printed files compared byte
// for byte with the expected outputs in tests/fixtures/reports/layout.
#include "reports/layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/field_refs.h"
#include "data/index.h"
#include "devices/devices.h"
#include "expr/builtins.h"
#include "expr/eval.h"
#include "expr/functions.h"
#include "expr/hooks.h"
#include "expr/store.h"
#include "expr/brackets.h"
#include "support/runtime_fixture.h"

namespace zuda {
namespace {

constexpr uint16_t kClients = 1;  // CLIENTES of the demo: CODIGO A6, NOMBRE A30, SALDO 2-10, FECHA D8

std::string Fixture(const std::string& name) {
  return ReadFile(std::string(ZUDA_FIXTURES) + "/reports/layout/" + name);
}

class LayoutTest : public RuntimeTest {
 protected:
  void InstallLayers() override { InstallBracketExpansion(); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RuntimeTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(SetAppFolder());
    ASSERT_NO_FATAL_FAILURE(PutDemoDictionary());
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(ZUDA_FIXTURES) + "/reports/layout")) {
      Put("app/" + entry.path().filename().string(), ReadFile(entry.path().string()));
    }
    ASSERT_NO_FATAL_FAILURE(LoadAppDictionary());
  }

  // Six clients, the file current and positioned on the first.
  void MakeClients() {
    ASSERT_LE(OpenDataFile(kClients, openflag::kLock | openflag::kMakeCurrent), 2);
    ASSERT_NO_FATAL_FAILURE(InsertRows(kClients, {
        {"C001", "Alvarez Hnos.", "1250.50"},
        {"C002", "Bodegas Ruiz", "80"},
        {"C003", "Caf\xE9" " Central", "0"},
        {"C004", "Distribuciones del Norte Sur", "12345.67"},
        {"C005", "Elena G\xF3mez", "-45.5"},
        {"C006", "Ferreter\xED" "a L\xF3pez", "3"},
    }));
    SelectCurrentFile(kClients);
    ASSERT_EQ(MoveRecord(kClients, moveflag::kTop), 0);
  }

  static std::string Eval(const std::string& expression) {
    AreaFrame frame;
    return Str(EvaluateText(View(expression)));
  }

  // Opens the device, loads and prints the layout once, and closes everything again; the
  // result of the load or the print. Section 8 and the string area are checked to be left as
  // they were.
  ErrCode Print(const std::string& layout, const std::string& device_text,
                const std::string& key_text = "") {
    const AreaMark mark = AreaTop();
    const uint16_t items = EnvCount(kLayoutSection);
    OutputDevice device;
    ErrCode e = DeviceOpen(View(device_text), &device);
    uint16_t first = 0, end = 0;
    if (e == 0) e = LayoutLoad(View(layout), &first, &end);
    if (e == 0) {
      LayoutRun run;
      run.device = &device;
      run.first = first;
      run.end = end;
      run.key_text = View(key_text);
      e = LayoutPrint(&run);
      completed_ = run.completed;
      overflow_ = run.overflowed ? std::string(run.overflow_name, run.overflow_name_length) : "";
    }
    (void)LayoutUnload(first, end);
    (void)DeviceFinish(&device, e >= err::kNullExpression);
    (void)DeviceClose(&device);
    EXPECT_EQ(EnvCount(kLayoutSection), items);
    EXPECT_EQ(AreaTop(), mark);
    return e;
  }

  std::string Output(const std::string& name = "report.txt") const { return Get(name); }

  // The loaded items of a layout, one line each.
  std::string Loaded(const std::string& layout, ErrCode* result) {
    uint16_t first = 0, end = 0;
    *result = LayoutLoad(View(layout), &first, &end);
    std::string lines;
    for (uint16_t i = first; i < end; ++i) lines += Str(EnvRead(kLayoutSection, i)) + "\n";
    (void)LayoutUnload(first, end);
    return lines;
  }

  bool completed_ = false;
  std::string overflow_;  // the value that did not fit, "" when every one did
};

// ---- lines -----------------------------------------------------------------------------------

TEST(LayoutLineTest, SplitsColumnsMarkersExpressionsAndOptions) {
  struct Case {
    std::string line;
    uint16_t number, column;
    LayoutKind kind;
    bool overflow;
    std::string condition, templ, expressions, options;
  };
  const Case cases[] = {
      {" 1  1Pg.\\  \\\x17" "FN$TRIM(_DEVPAG)", 1, 1, LayoutKind::kField, false, "",
       "Pg.\\  \\", "FN$TRIM(_DEVPAG)", ""},
      {"12 40Text only", 12, 40, LayoutKind::kText, false, "", "Text only", "", ""},
      {" 5  1A|B\x19\x19 X , Y  /MAXLINE%=9 /COND$=Z>1", 5, 1, LayoutKind::kGroup, true, "",
       "A|B", "X , Y", " /MAXLINE%=9 /COND$=Z>1"},
      {" 3  2\x18'a /b'", 3, 2, LayoutKind::kRelative, false, "", "", "'a /b'", ""},
      {" 0  3X>5\tBig", 0, 3, LayoutKind::kText, false, "X>5", "Big", "", ""},
      {"    1 X>5 ", 0, 1, LayoutKind::kText, false, "X>5", " ", "", ""},
      {"", 0, 0, LayoutKind::kText, false, "", " ", "", ""},
      {"7", 7, 0, LayoutKind::kText, false, "", "", "", ""},
  };
  for (const Case& c : cases) {
    LayoutLineView v;
    ASSERT_EQ(LayoutParseLine(View(c.line), &v), 0) << c.line;
    EXPECT_EQ(v.line, c.number) << c.line;
    EXPECT_EQ(v.column, c.column) << c.line;
    EXPECT_EQ(v.kind, c.kind) << c.line;
    EXPECT_EQ(v.overflow, c.overflow) << c.line;
    EXPECT_EQ(Str(v.condition), c.condition) << c.line;
    EXPECT_EQ(Str(v.templ), c.templ) << c.line;
    EXPECT_EQ(Str(v.expressions), c.expressions) << c.line;
    EXPECT_EQ(Str(v.options), c.options) << c.line;
  }
  LayoutLineView v;
  for (const char* broken : {"x1  1A", " 1 -1A", "1a  1"}) {
    EXPECT_EQ(LayoutParseLine(StrFromC(broken), &v), err::kBadInputData) << broken;
  }
}

// ---- loading ---------------------------------------------------------------------------------

TEST_F(LayoutTest, LoadExpandsIncludesAndDynamicLines) {
  ASSERT_EQ(AssignFromText(Lit("DYN$"), Lit("notes.dyn"), false), 0);
  ErrCode e = 0;
  const std::string lines = Loaded("parts.pdc", &e);
  ASSERT_EQ(e, 0) << Str(PendingMessage());
  EXPECT_EQ(lines,
            " 1  1Pg.\\  \\\x17" "FN$TRIM(_DEVPAG)\n"
            " 2  1== \\    \\\x17" "TITLE$\n"
            "    1X>5\tBig\n"
            "    1X<0\tNegative\n"
            "    1X>5\n"
            "    1\tAlways\n"
            " 6  1End\n");
}

TEST_F(LayoutTest, LoadFailuresLeaveNothingLoaded) {
  // A layout that includes itself ends at the nesting limit instead of recursing for ever.
  Put("app/self.pdc", " 1  1A\n     :INCLUDE 'self.pdc'\n");
  Put("app/noinc.pdc", " 1  1A\n     :INCLUDE 'absent.inc'\n 2  1B\n");
  Put("app/nodyn.pdc", " 1  1A\n     :DYNAMIC_LINE 'absent.dyn'\n");
  Put("app/badexpr.pdc", " 1  1A\n     :INCLUDE 1+\n");
  struct Case {
    const char* layout;
    ErrCode code;
    const char* pending;
  } const cases[] = {
      {"missing.pdc", err::kFileNotFound, "missing.pdc"},
      {"", err::kFileNotFound, ""},
      {"noinc.pdc", kNotFound, "absent.inc"},
      {"nodyn.pdc", kNotFound, "absent.dyn"},
      {"self.pdc", kNotFound, "self.pdc"},
  };
  for (const Case& c : cases) {
    ClearPendingMessage();
    ErrCode e = 0;
    EXPECT_EQ(Loaded(c.layout, &e), "") << c.layout;
    EXPECT_EQ(e, c.code) << c.layout;
    EXPECT_EQ(Str(PendingMessage()), c.pending) << c.layout;
    EXPECT_EQ(EnvCount(kLayoutSection), 0) << c.layout;
  }
  ErrCode e = 0;
  EXPECT_EQ(Loaded("badexpr.pdc", &e), "");
  EXPECT_GE(e, err::kFirstError);
}

// ---- printing whole reports ------------------------------------------------------------------

TEST_F(LayoutTest, ClientListWithTitleTotalsAndPageOverflow) {
  MakeClients();
  ASSERT_EQ(Print("clients.pdc", "report.txt /LP:12"), 0) << Str(PendingMessage());
  EXPECT_TRUE(completed_);
  EXPECT_EQ(Output(), Fixture("clients.expected"));
  // TOTALBASE%=10: the third field of the group line adds into element 12.
  EXPECT_EQ(Eval("_#(12)"), "13633.67");
  EXPECT_EQ(Eval("_#(10)"), "");
}

TEST_F(LayoutTest, ConditionalAndDynamicLines) {
  ASSERT_EQ(AssignFromText(Lit("DYN$"), Lit("notes.dyn"), false), 0);
  ASSERT_EQ(AssignFromText(Lit("TITLE$"), Lit("Notes"), false), 0);
  ASSERT_EQ(AssignFromText(Lit("X"), Lit("9"), true), 0);
  ASSERT_EQ(Print("parts.pdc", "big.txt /LP:8"), 0) << Str(PendingMessage());
  ASSERT_EQ(AssignFromText(Lit("X"), Lit("-1"), true), 0);
  ASSERT_EQ(Print("parts.pdc", "negative.txt /LP:8"), 0) << Str(PendingMessage());
  EXPECT_EQ(Output("big.txt"), Fixture("big.expected"));
  EXPECT_EQ(Output("negative.txt"), Fixture("negative.expected"));
}

TEST_F(LayoutTest, GroupOptions) {
  MakeClients();
  struct Case {
    const char* name;
    const char* options;
    const char* device;
    const char* expected;
  } const cases[] = {
      // COND$ selects records; LINESTEP%=2 leaves a blank line between them.
      {"cond", " /COND$=SALDO{}>50 /LINESTEP%=2", "/LP:0", "C001\r\n\r\nC002\r\n\r\nC004"},
      // BRKEND$ is tested on the next record: the group ends before C003.
      {"brkend", " /BRKEND$=KEY$()>='C003'", "/LP:0", "C001\r\nC002"},
      // EXTRASTEP% adds lines before every record.
      {"extra", " /EXTRASTEP%=1 /BRKEND$=KEY$()>='C004'", "/LP:0",
       "\r\nC001\r\n\r\nC002\r\n\r\nC003"},
      // ATEND$ decides alone: the file never moves, the group ends when X reaches 3.
      {"atend", " /ATEND$=\"(X=X+1)>=3\"", "/LP:0", "C001\r\nC001\r\nC001"},
      // MAXLINE%=3 leaves room for two records on a page of 6 lines; without overflow lines
      // the group goes on at its own line of the next page.
      {"maxline", " /MAXLINE%=3", "/LP:6",
       "C001\r\nC002\r\n\r\n\r\n\r\n\r\nC003\r\nC004\r\n\r\n\r\n\r\n\r\nC005\r\nC006"},
      // BREAK$, tested on the next record, starts a new page after C003; MAXLINE% negative
      // counts back from the page height.
      {"break", " /BREAK$=FN$TRIM(KEY$())=='C004' /MAXLINE%=-1", "/LP:6",
       "C001\r\nC002\r\nC003\r\n\r\n\r\n\r\nC004\r\nC005\r\nC006"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(MoveRecord(kClients, moveflag::kTop), 0);
    ASSERT_EQ(AssignFromText(Lit("X"), Lit("0"), true), 0);
    const std::string layout = std::string(c.name) + ".pdc";
    Put("app/" + layout, std::string(" 2  1\\  \\\x19" "CODIGO{}") + c.options + "\n");
    ASSERT_EQ(Print(layout, std::string("group.txt ") + c.device), 0)
        << c.name << " " << Str(PendingMessage());
    std::string out = Output("group.txt");
    // Every output starts on line 2 and is padded to the end of its last page.
    ASSERT_EQ(out.substr(0, 2), "\r\n") << c.name;
    out = out.substr(2);
    while (out.size() >= 2 && out.substr(out.size() - 2) == "\r\n") out.resize(out.size() - 2);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST_F(LayoutTest, DefaultBreakEndComparesTheKeyWithTheKeyText) {
  MakeClients();
  // A key that sorts after "~": the default BRKEND$ with an empty key text sets no bound, so
  // it prints; the same condition written out ends the group before it.
  ASSERT_NO_FATAL_FAILURE(InsertRows(kClients, {{"\xD1" "001", "\xD1" "and\xFA", "1"}}));
  const struct {
    const char* options;
    const char* key_text;
    const char* expected;
  } cases[] = {
      {"", "", "C001\r\nC002\r\nC003\r\nC004\r\nC005\r\nC006\r\n\xD1" "001"},
      {" /BRKEND$=(KEY$()>'[$]~')", "", "C001\r\nC002\r\nC003\r\nC004\r\nC005\r\nC006"},
      {"", "C003", "C001\r\nC002\r\nC003"},
      {" /BRKEND$=(KEY$()>'[$]~')", "C003", "C001\r\nC002\r\nC003"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(MoveRecord(kClients, moveflag::kTop), 0);
    Put("app/brk.pdc", std::string(" 1  1\\  \\\x19" "CODIGO{}") + c.options + "\n");
    ASSERT_EQ(Print("brk.pdc", "brk.txt /LP:0", c.key_text), 0)
        << c.options << " " << Str(PendingMessage());
    std::string out = Output("brk.txt");
    while (out.size() >= 2 && out.substr(out.size() - 2) == "\r\n") out.resize(out.size() - 2);
    EXPECT_EQ(out, c.expected) << c.options << " [" << c.key_text << "]";
  }
}

TEST_F(LayoutTest, OverflowPrintsTheFootAndContinueStepsBackToTheHeadGroup) {
  MakeClients();
  // A one-record head group, a detail group with room for two records that steps back over one
  // group line after an overflow, and a page foot that is also an overflow line.
  Put("app/continue.pdc",
      " 2  1H:\\  \\\x19" "CODIGO{} /ATEND$=0 /BRKEND$=1\n"
      " 3  1\\  \\\x19" "CODIGO{} /MAXLINE%=4 /CONTINUE%=0:1\n"
      " 5  1--more--\x17\x17\n");
  ASSERT_EQ(Print("continue.pdc", "continue.txt /LP:5"), 0) << Str(PendingMessage());
  EXPECT_EQ(Output("continue.txt"),
            "\r\nH:C001\r\nC001\r\nC002\r\n--more--\r\n"
            "\r\nH:C003\r\nC003\r\nC004\r\n--more--\r\n"
            "\r\nH:C005\r\nC005\r\nC006\r\n--more--\r\n");
}

TEST_F(LayoutTest, FieldsMasksAndWidth) {
  ASSERT_EQ(AssignFromText(Lit("N#"), Lit("1234.5"), true), 0);
  ASSERT_EQ(SetIntegerVar(sysint::kDx, 3), 0);
  // A compact mask takes the decimals of _DX; a text mask cuts and pads; an empty field prints
  // the value as it is; an empty expression leaves its field as written; WD narrows the line.
  Put("app/fields.pdc",
      " 1  1#######,.#|\\  \\|||No.#\x17N#,'abcdef',N#*2\n"
      " 2  1\\        \\|[1+1]\x17'xyz'  /WD=10\n"
      " 3  1\\ \\\x17\"a,b\"\n");
  ASSERT_EQ(Print("fields.pdc", "fields.txt /LP:0 /WD:40"), 0) << Str(PendingMessage());
  EXPECT_EQ(Output("fields.txt"), Fixture("fields.expected"));
}

TEST_F(LayoutTest, ATotalThatPassesTheNumberFormPrintsStars) {
  ASSERT_LE(OpenDataFile(kClients, openflag::kLock | openflag::kMakeCurrent), 2);
  ASSERT_NO_FATAL_FAILURE(InsertRows(kClients, {
      {"C001", "A", "9999999.99"},
      {"C002", "B", "9999999.99"},
      {"C003", "C", "1474836.49"},
      {"C004", "D", "1.00"},
  }));
  SelectCurrentFile(kClients);
  // 21474836.47 is the largest total; one cent more does not fit, and the total stays stars
  // whatever follows. The values themselves print; the second total (element 12) fits.
  Put("app/big.pdc",
      " 1  1\\  \\|##########.##|#####\x19" "CODIGO{},SALDO{},1 /TOTALBASE%=10"
      " /BRKEND$=KEY$()>='C003'\n"
      " 3  1##########.##|#####\x17_#(11),_#(12)\n"
      " 4  1\\  \\|##########.##|#####\x19" "CODIGO{},SALDO{},1 /TOTALBASE%=10\n"
      " 8  1##########.##|##########.##|#####\x17_#(11),_#(11)/100,_#(12)\n");
  ASSERT_EQ(MoveRecord(kClients, moveflag::kTop), 0);
  ASSERT_EQ(Execute(Lit("_#('CLS')")), 0);
  ASSERT_EQ(Print("big.pdc", "big.txt /LP:0"), 0) << Str(PendingMessage());
  EXPECT_EQ(overflow_, "_#(11)");
  const std::string out = Output("big.txt");
  EXPECT_NE(out.find("  19999999.98     2\r\n"), std::string::npos) << out;
  // After C003 the total is 21474836.47, after C004 one cent more: it prints as stars, and so
  // does what is computed from it.
  EXPECT_NE(out.find("C003    1474836.49     1\r\nC004          1.00     1\r\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("************* *************     4\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("-21"), std::string::npos) << out;
}

TEST_F(LayoutTest, ErrorsEndThePrintWithTheirCode) {
  MakeClients();
  Put("app/badline.pdc", " 1  1A\nx2  1B\n");
  Put("app/badexpr.pdc", " 1  1A\n 2  1\\  \\\x17" "1+\n");
  Put("app/badfunc.pdc", " 1  1\\  \\\x17NOSUCH$(1)\n");
  Put("app/badgroup.pdc", " 2  1\\  \\\x19" "CODIGO{} /COND$=1+\n");
  Put("app/badcontinue.pdc", " 2  1\\  \\\x19" "CODIGO{} /MAXLINE%=2 /CONTINUE%=1:1\n");
  struct Case {
    const char* layout;
    ErrCode code;
  } const cases[] = {
      {"badline.pdc", err::kBadInputData},
      {"badcontinue.pdc", err::kProcedureExecution},
      {"missing.pdc", err::kFileNotFound},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(MoveRecord(kClients, moveflag::kTop), 0);
    ClearPendingMessage();
    EXPECT_EQ(Print(c.layout, "err.txt /LP:6"), c.code) << c.layout;
    EXPECT_FALSE(completed_);
    completed_ = false;
    if (c.code == err::kBadInputData) {
      EXPECT_EQ(Str(PendingMessage()), "x2  1B");
    }
  }
  for (const char* layout : {"badexpr.pdc", "badfunc.pdc", "badgroup.pdc"}) {
    ASSERT_EQ(MoveRecord(kClients, moveflag::kTop), 0);
    EXPECT_GE(Print(layout, "err.txt /LP:6"), err::kFirstError) << layout;
  }
}

TEST_F(LayoutTest, CancelledProgressEndsWith122) {
  MakeClients();
  Put("app/cancel.pdc", " 2  1\\  \\\x19" "CODIGO{}\n");
  OutputDevice device;
  ASSERT_EQ(DeviceOpen(Lit("cancel.txt"), &device), 0);
  uint16_t first = 0, end = 0;
  ASSERT_EQ(LayoutLoad(Lit("cancel.pdc"), &first, &end), 0);
  struct Counter {
    int renewed = 0;
  } counter;
  LayoutRun run;
  run.device = &device;
  run.first = first;
  run.end = end;
  run.progress.user = &counter;
  run.progress.renew = [](void* user) { ++static_cast<Counter*>(user)->renewed; };
  run.progress.canceled = [](void* user) { return static_cast<Counter*>(user)->renewed >= 2; };
  EXPECT_EQ(LayoutPrint(&run), err::kUserCanceled);
  EXPECT_EQ(counter.renewed, 2);
  EXPECT_FALSE(run.completed);
  (void)LayoutUnload(first, end);
  (void)DeviceFinish(&device, true);
  (void)DeviceClose(&device);
}

TEST_F(LayoutTest, PagePictureNamesTheDatabaseAndLayout) {
  ASSERT_EQ(LayoutPagePicture(Lit("\\app\\sales.pdc")), 0);
  EXPECT_EQ(Str(EnvRead(env::kSystemTexts, 3)), "\\app\\pdf_sales.png");
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kDatabase, Lit("srv, 'shop' ,joe")), 0);
  ASSERT_EQ(LayoutPagePicture(Lit("sales")), 0);
  EXPECT_EQ(Str(EnvRead(env::kSystemTexts, 3)), "\\app\\pdf_shop_sales.png");
}

}  // namespace
}  // namespace zuda
